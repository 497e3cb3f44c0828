#!/usr/bin/env bash
# `serve` under an address-space limit (prlimit --as) through the moments at
# which memory runs short, printing what each call answered and what the
# back end kept after it:
#   1. a flop solve (flop_medium, discounted, 2 iterations);
#   2. a second such solve, which at a low enough limit fits only in the
#      kept result's room;
#   3. the second solve stopped in its set-up, 0, 5 and 50 ms after it
#      started;
#   4. a save with the later streets and an export of them, sent as the
#      second solve starts again (beside it), and then that solve's end
#      (when the stops left no result kept, one more solve keeps one first).
# After each: get_retained_solves, a node query on the kept flop result, a
# fetch of its later streets, the server's resident and mapped size, and
# the console's lines on memory and the kept result.
# The cores are the caller's: run it under `taskset`.
# Usage: serve_memory_moments.sh <tevlo_solver> [limit MiB, default 1400]
#          [the second solve's method keys as JSON, default {"method":"discounted"}]
#   e.g. taskset -c 0-3 bench/serve_memory_moments.sh build/tevlo_solver 1250
set -u
solver=$1
limit=${2:-1400}
keys=${3:-'{"method":"discounted"}'}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy of its own: saved situations go beside the executable.
cp "$solver" "$work/tevlo_solver" || exit 1

python3 - "$work/tevlo_solver" "$limit" "$keys" "$here/spots/flop_medium.json" "$work" <<'PY'
import json, os, re, subprocess, sys, threading, time, urllib.error, urllib.request

solver, limit, keys, spot_path, work = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3]), sys.argv[4], sys.argv[5]
spot = json.load(open(spot_path))
spot.update(iterations=2, method="discounted")
second = dict(spot, **keys)

env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
env["HOME"] = work
console_path = os.path.join(work, "console")
console = open(console_path, "wb")
server = subprocess.Popen(["prlimit", f"--as={limit * 1048576}", solver, "serve", "--port", "0"],
                          stdout=console, stderr=subprocess.STDOUT, env=env, cwd=work)

def console_text():
    with open(console_path, "rb") as f:
        return f.read().decode(errors="replace")

address = None
for _ in range(600):
    m = re.search(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)", console_text())
    if m:
        address = m.groups()
        break
    if server.poll() is not None:
        break
    time.sleep(0.05)
if not address:
    print(f"serve did not start under {limit} MiB:\n{console_text()[-2000:]}")
    sys.exit(1)
port, token = address
print(f"serve under an address-space limit of {limit} MiB (pid {server.pid}); second solve {json.dumps(keys)}")

def call(name, args=None, timeout=900):
    """(status, body bytes); status 0 when the connection broke (a reply cut short)."""
    req = urllib.request.Request(f"http://127.0.0.1:{port}/invoke/{name}", data=json.dumps(args or {}).encode(),
                                 method="POST", headers={"Cookie": f"tevlo_token={token}",
                                                         "Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()
    except Exception as e:
        return 0, f"no whole reply: {e!r}".encode()

def short(body, n=240):
    text = body.decode(errors="replace")
    return text if len(text) <= n else f"{text[:n]}… ({len(body)} bytes)"

def memory():
    fields = {}
    try:
        for line in open(f"/proc/{server.pid}/status"):
            key, value = line.split(":", 1)
            if key in ("VmRSS", "VmSize", "VmHWM", "VmPeak"):
                fields[key] = int(value.split()[0]) // 1024
    except OSError:
        return "the server is gone"
    return (f"resident {fields['VmRSS']} MiB (peak {fields['VmHWM']}), "
            f"mapped {fields['VmSize']} MiB (peak {fields['VmPeak']})")

seen = 0
def console_news():
    """The console's lines on memory and the kept result since the last call."""
    global seen
    text = console_text()
    news, seen = text[seen:], len(text)
    wanted = re.compile(r"ESTIMATE|memory|kept|let go|released|stopped|Stopped|refused|DISCOUNTED|\[SLIM\]", re.I)
    return [line for line in news.splitlines() if wanted.search(line)][-12:]

node = {}  # the node query's arguments, from the first result
def kept(what):
    print(f"  after {what}:")
    print(f"    get_retained_solves: {short(call('get_retained_solves')[1])}")
    if node:
        status, body = call("get_local_node_ev", node)
        print(f"    node query on the kept flop result: {status} {short(body, 160)}")
        status, body = call("get_flop_river_bundle", {"pathKeys": node["pathKeys"], "turnCard": node["turnCard"]})
        print(f"    its later streets (a river bundle): {status} "
              f"{'none' if body == b'null' else f'{len(body)} bytes' if status == 200 else short(body)}")
    print(f"    server: {memory()}")
    for line in console_news():
        print(f"    console: {line}")

def wait_for_flop_job():
    """What ended the flop job, and its status reply."""
    while True:
        status, body = call("get_flop_solve_status")
        if status != 200:
            return f"status poll answered {status} {short(body)}", None
        reply = json.loads(body)
        if reply.get("status") != "running":
            break
        time.sleep(0.2)
    if reply["status"] == "complete":
        stopped = f", stopped at iteration {reply['iteration']}" if reply.get("stopped") else ""
        return f"complete{stopped}, solve_id {reply.get('solve_id')}", reply
    return f"{reply['status']}: {reply.get('error', '')}", reply

def solve(what, input_):
    started = time.time()
    status, body = call("solve_flop", {"input": input_})
    print(f"{what}: solve_flop answered {status} {short(body)}")
    if status != 200:
        return None
    outcome, reply = wait_for_flop_job()
    print(f"  ended after {time.time() - started:.1f} s: {outcome}")
    return reply

# 1. The first solve, and the node its later streets are queried at.
reply = solve("1. first solve", spot)
if reply and reply.get("status") == "complete":
    result = reply["result"]
    paths = result.get("turn_path_bundles") or []
    cards = result.get("river_cards") or []
    if paths and cards:
        node = {"pathKeys": paths[0]["path_keys"], "turnCard": cards[0], "turnSubPathKeys": []}
kept("the first solve")

# 2. A second solve, in the kept result's room when the limit leaves no other.
solve("2. second solve", second)
kept("the second solve")

# 3. The second solve stopped in its set-up.
for delay in (0, 5, 50):
    status, body = call("solve_flop", {"input": second})
    started = time.time()
    time.sleep(delay / 1000)
    cancel = call("cancel_solve")
    print(f"3. stop {delay} ms after the start: solve_flop answered {status} {short(body)}; "
          f"cancel_solve answered {cancel[0]} {short(cancel[1])} "
          f"{(time.time() - started) * 1000:.0f} ms after the start")
    if status == 200:
        print(f"  ended: {wait_for_flop_job()[0]}")
    kept(f"the stop at {delay} ms")

# 4. A save with the later streets and an export beside a starting solve,
# once a result is kept again if the stops let it go.
if json.loads(call("get_retained_solves")[1]).get("flop") is None:
    solve("4. a solve to keep a result again", second)
    kept("that solve")
console_news()
status, body = call("solve_flop", {"input": second})
started = time.time()
print(f"4. a third solve started: {status} {short(body)}")
def since():
    return f"{(time.time() - started) * 1000:.0f} ms after the start"
def news_between():
    # The console's lines since the last call, to place the call among the
    # solve's steps (the kept result let go, its tables).
    for line in console_news():
        print(f"    console: {line}")
payload = json.dumps({"name": "moments", "flopBundles": None}, separators=(",", ":"))
sent = since()
status, body = call("save_situation", {"id": "serve-memory-moments", "payload": payload,
                                       "flopBundlesFromStores": True})
print(f"  save with the later streets beside it (sent {sent}, answered {since()}): {status} {short(body)}")
news_between()
sent = since()
status, body = call("export_flop_bundles")
whole = False
if status == 200:
    try:
        whole = isinstance(json.loads(body), str)
    except ValueError:
        pass
print(f"  export beside it (sent {sent}, answered {since()}): {status} {len(body)} bytes" +
      (", a whole JSON string" if whole else f": {short(body)}"))
news_between()
print(f"  the third solve ended: {wait_for_flop_job()[0]}")
kept("the save, the export and the third solve")

server.terminate()
server.wait()
PY
