// Number texts of the JSON output and of the console's record renderings.
#pragma once

#include <string>

namespace tevlo {

// The shortest decimal text that reads back as the same value. Integral values
// keep a fractional part (2.0); very large or small magnitudes use an exponent
// (1e-7, 1.5e16). `value` must be finite: non-finite numbers are written as null
// by the JSON writer.
void append_json_f64(std::string& out, double value);
void append_json_f32(std::string& out, float value);
std::string json_f64_text(double value);
std::string json_f32_text(float value);

// The console's debug rendering: shortest digits, integral values with ".0",
// an exponent below 1e-4 or from 1e16 on (1e-5, 1.5e16); NaN, inf and -inf.
std::string debug_f64_text(double value);
std::string debug_f32_text(float value);

}  // namespace tevlo
