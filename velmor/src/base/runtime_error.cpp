/*
 * Turns a RuntimeError into two texts: a message for people, chosen by its kind, and a debug form
 * that gives the kind's name and then its payload as an escaped, quoted literal. Io and Http
 * errors take their payload from the cause's joined text, and the other kinds take it from the
 * error's own text. NoRuntimeAvailable and NoFreePort carry fixed messages and have no payload in
 * the debug form.
 */
#include "velmor/base/runtime_error.h"

#include <cstdio>

namespace velmor {
namespace {

// A text as a quoted literal with escapes, the payload's debug form.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  // Reading the bytes as unsigned char makes bytes of 0x80 and above compare above 0x20, so
  // multi-byte UTF-8 passes through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

const char* variant_name(RuntimeErrorKind kind) {
  switch (kind) {
    case RuntimeErrorKind::NoRuntimeAvailable: return "NoRuntimeAvailable";
    case RuntimeErrorKind::HealthProbeFailed: return "HealthProbeFailed";
    case RuntimeErrorKind::Io: return "Io";
    case RuntimeErrorKind::NoFreePort: return "NoFreePort";
    case RuntimeErrorKind::Http: return "Http";
    case RuntimeErrorKind::Install: return "Install";
    case RuntimeErrorKind::Spawn: return "Spawn";
    case RuntimeErrorKind::Other: return "Other";
  }
  // This return is reached only for a value that matches none of the enumerators.
  return "Other";
}

// Gives an empty payload when there is no cause, so Io and Http still format.
std::string cause_text(const RuntimeError& error) { return error.cause() ? error.cause()->joined() : std::string(); }

}  // namespace

std::string runtime_error_display(const RuntimeError& error) {
  switch (error.kind()) {
    case RuntimeErrorKind::NoRuntimeAvailable:
      return "openclaw runtime not available \u2014 start korvex-launcher first";
    case RuntimeErrorKind::HealthProbeFailed:
      return "openclaw runtime token mismatch / health probe failed: " + error.text();
    case RuntimeErrorKind::Io: return "io error: " + cause_text(error);
    case RuntimeErrorKind::NoFreePort: return "no free port in OpenClaw range 18789..18900";
    case RuntimeErrorKind::Http: return "http error: " + cause_text(error);
    case RuntimeErrorKind::Install: return "openclaw runtime install failed: " + error.text();
    case RuntimeErrorKind::Spawn: return "openclaw runtime spawn failed: " + error.text();
    case RuntimeErrorKind::Other: return error.text();
  }
  return error.text();
}

std::string runtime_error_debug(const RuntimeError& error) {
  std::string out = variant_name(error.kind());
  switch (error.kind()) {
    case RuntimeErrorKind::NoRuntimeAvailable:
    case RuntimeErrorKind::NoFreePort:
      return out;
    case RuntimeErrorKind::Io:
    case RuntimeErrorKind::Http:
      // An Io error whose cause reads a"b gives Io("a\"b").
      return out + "(" + quoted(cause_text(error)) + ")";
    default:
      return out + "(" + quoted(error.text()) + ")";
  }
}

}  // namespace velmor
