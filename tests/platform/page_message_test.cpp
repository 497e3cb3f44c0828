// The window transport: command messages from the page and the scripts that
// answer them.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "app/handler.h"
#include "platform/page_message.h"

namespace tevlo {
namespace {

// A message with an integer id is always returned; when its name or args are bad, error holds the
// text to answer with and name and args go unchecked. Missing or null args become "{}", args keep
// their written key order, and the id is kept as its JSON text, a negative one included.
TEST(PageMessage, ReadsCommandMessages) {
    struct Case {
        const char* text;
        const char* id;
        const char* name;
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {R"({"id":1,"name":"get_solver_progress","args":{}})", "1", "get_solver_progress", "{}", ""},
        {R"({"id":7,"name":"solve","args":{"input":{"pot":10.5,"board":["As","Kd"]}}})", "7", "solve",
         R"({"input":{"pot":10.5,"board":["As","Kd"]}})", ""},
        {R"({"id":2,"name":"cancel_solve"})", "2", "cancel_solve", "{}", ""},
        {R"({"id":3,"name":"cancel_solve","args":null})", "3", "cancel_solve", "{}", ""},
        {R"({"args":{"b":1,"a":2},"name":"x","id":4})", "4", "x", R"({"b":1,"a":2})", ""},
        {R"({"id":-5,"name":"x","args":{}})", "-5", "x", "{}", ""},
        {R"({"id":6,"args":{}})", "6", "", "", "the command message has no command name"},
        {R"({"id":8,"name":12})", "8", "", "", "the command message has no command name"},
        {R"({"id":9,"name":"x","args":[1,2]})", "9", "x", "", "the arguments of command x are not a JSON object"},
        {R"({"id":10,"name":"x","args":"{}"})", "10", "x", "", "the arguments of command x are not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto m = parse_page_message(c.text);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->id_json, c.id);
        EXPECT_EQ(m->error, c.error);
        if (m->error.empty()) {
            EXPECT_EQ(m->name, c.name);
            EXPECT_EQ(m->args_json, c.args);
        }
    }
}

// Without an integer id there is nothing to answer, so no message is returned: for non-JSON text,
// a non-object, a string, fractional or null id, or an unterminated object.
TEST(PageMessage, WithoutAnIntegerIdThereIsNothingToAnswer) {
    for (const char* text : {"", "not json", "[1,2]", "42", R"({"name":"x"})", R"({"id":"1","name":"x"})",
                             R"({"id":1.5,"name":"x"})", R"({"id":null,"name":"x"})", R"({"id":1,"name":"x")"}) {
        EXPECT_FALSE(parse_page_message(text)) << text;
    }
}

// 100000 levels of nesting pass through as the original text, so parsing the message does not
// rebuild them; the handler then refuses them with a recursion-limit error.
TEST(PageMessage, DeepArgumentsReachTheHandlerAsWrittenAndAreRefusedThere) {
    const std::string deep = "{\"deep\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const std::string text = R"({"id":5,"name":"get_flop_solve_status","args":)" + deep + "}";
    const auto m = parse_page_message(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->error, "");
    EXPECT_EQ(m->args_json, deep) << "passed on untouched, never written again";

    std::promise<CommandReply> reply;
    // The reply arrives through a callback, and the promise lets the test block until it does,
    // whether that happens at once or later.
    handle_command(m->name, m->args_json, EventSink{}, [&](CommandReply r) { reply.set_value(std::move(r)); });
    const CommandReply r = reply.get_future().get();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.body.find("recursion limit exceeded"), std::string::npos) << r.body.substr(0, 200);

    // Brackets inside strings do not count; a message cut short is no message.
    const auto quoted = parse_page_message(R"({"id":6,"name":"x","args":{"s":"]}[{\"]"}})");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->args_json, R"({"s":"]}[{\"]"})");
    // Unbalanced or missing args make the whole message unreadable, not a message with an error.
    EXPECT_FALSE(parse_page_message(R"({"id":6,"name":"x","args":{"a":[}})"));
    EXPECT_FALSE(parse_page_message(R"({"id":6,"name":"x","args":})"));
}

// Scripts call the page hook only if it exists, pass the id as written and ok as true or false,
// and carry the body, the event name and the payload as string literals.
TEST(PageMessage, ScriptsCarryRepliesAndEventsAsStringLiterals) {
    EXPECT_EQ(reply_script("12", CommandReply{true, "[0,0]"}),
              R"(window.__tevloReply&&window.__tevloReply(12,true,"[0,0]"))");
    EXPECT_EQ(reply_script("3", CommandReply{false, "invalid args `input` for command `solve`: \"x\"\n"}),
              R"(window.__tevloReply&&window.__tevloReply(3,false,"invalid args `input` for command `solve`: \"x\"\n"))");
    EXPECT_EQ(event_script("solve-turn-result", R"({"hero":[]})"),
              R"(window.__tevloEvent&&window.__tevloEvent("solve-turn-result","{\"hero\":[]}"))");
}

}  // namespace
}  // namespace tevlo
