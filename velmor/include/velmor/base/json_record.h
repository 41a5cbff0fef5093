// Decoding JSON text into declared records.
//
// A small pull parser with a byte cursor (line and column) is driven by declarative
// record descriptions: each record lists its fields in declaration order with their JSON
// key and kind (required, optional, defaulted). A record is accepted as an object keyed by
// the field names or as an array holding the fields by position. Keys the record does not
// declare are read and dropped; a declared key given twice fails. The first failure ends
// the decode, so a caller gets either the whole value or one `DecodeError` with the place
// where decoding stopped ("<message> at line L column C").
//
// Declaring a record (in the .cpp that decodes it):
//
//   template <> struct velmor::json_record::Description<Marker> {
//     static constexpr std::string_view name = "Marker";       // type text "struct Marker"
//     static constexpr std::array fields{
//         json_record::field<&Marker::slug>("slug", FieldKind::required),
//         json_record::field<&Marker::size>("size", FieldKind::defaulted)};
//   };
//
// Member types decide the JSON type: std::string (text), std::optional<X> (X or null),
// std::uint64_t / std::uint32_t / std::int64_t (integer literals only), bool,
// nlohmann::json (any value), std::vector<X> (array of X) and other described records.
// A defaulted field keeps the value the record's member initialiser gives it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmor/base/result.h"

namespace velmor {

// Why and where a decode stopped. `line` counts from 1; `column` counts bytes from 1 and
// names the last byte read (0 when nothing of that line was read).
struct DecodeError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "<message> at line <line> column <column>"
  [[nodiscard]] std::string text() const;
};

template <typename T>
using Decoded = std::expected<T, DecodeError>;

// The text of the HTTP client's body-decode error, the outer layer over a DecodeError.
inline constexpr std::string_view kBodyDecodeError = "error decoding response body";

// A response body that did not decode: "error decoding response body" over the decode text.
Error body_decode_error(const DecodeError& error);

// `text` in double quotes with quotes, backslashes and control characters escaped
// ("a\"b" for a"b), as failure texts and diagnostic lines show strings.
std::string debug_quote(std::string_view text);

namespace json_record {

enum class FieldKind {
  required,   // key must be present (and the element, in the array form)
  optional,   // null or absent gives none; the array form still needs the element
  defaulted,  // absent keeps the member's initial value; the array form may end before it
};

// The cursor over one body. Every read either succeeds or records the first failure
// (see `error()`) and returns false; after a failure no further read is attempted.
class Reader {
 public:
  explicit Reader(std::string_view input) : input_(input) {}

  // Skips whitespace; the next byte without consuming it, or none at the end.
  std::optional<unsigned char> peek_ws();
  void eat() { ++index_; }

  // Scalars. `expected` is the expected-description used when the JSON value has another type.
  bool read_text(std::string& out, std::string_view expected = "a string");
  bool read_bool(bool& out);
  bool read_u64(std::uint64_t& out);
  bool read_u32(std::uint32_t& out);
  bool read_i64(std::int64_t& out);
  bool read_json_value(nlohmann::json& out);
  // Reads "null" when it comes next (true in `is_null`); otherwise leaves the cursor.
  bool read_null_if_present(bool& is_null);

  // Arrays and objects of records and lists.
  // Opens an array or an object whose first byte was peeked: counts one nesting level and
  // consumes the bracket. Fails with "recursion limit exceeded" past the limit.
  bool enter();
  void leave() { ++remaining_depth_; }
  // Array elements: 1 another element follows, 0 the array ends here (not consumed), -1 failed.
  int next_element(bool& first);
  // Object members: 1 a key was read into `key` (nullptr: read and drop), 0 the object ends
  // here (not consumed), -1 failed.
  int next_key(bool& first, std::string* key);
  bool colon();
  bool skip_value();
  // The closing bracket after a record's last field in the array form.
  bool end_record_array();
  void eat_close() { ++index_; }

  // Failures.
  bool fail_invalid_type(std::string_view expected);  // describes the value that comes next
  // A record-level failure (missing, duplicate, invalid length): the closing bracket of the
  // record, when it comes next, is read before the position is taken.
  bool fail_record(std::string message, char closing);
  bool fail_peek(std::string message);  // at the byte that comes next
  bool fail_here(std::string message);  // at the last byte read
  bool finish();                        // only whitespace may follow the value

  [[nodiscard]] bool failed() const { return error_.has_value(); }
  [[nodiscard]] const DecodeError& error() const { return *error_; }
  DecodeError take_error() { return std::move(*error_); }

 private:
  struct Number;
  std::optional<unsigned char> peek() const {
    return index_ < input_.size() ? std::optional<unsigned char>(static_cast<unsigned char>(input_[index_]))
                                  : std::nullopt;
  }
  DecodeError error_at(std::size_t index, std::string message) const;
  bool parse_ident(std::string_view rest);
  bool parse_string_body(std::string* out, bool validate);
  bool parse_unicode_escape(std::string* out, bool validate);
  bool decode_hex4(std::uint16_t& value);
  bool parse_number(bool negative, Number& number, bool compute);
  bool read_prim_number(Number& number);
  // The next value as a whole number; anything else fails as "expected <kind>".
  bool read_integer(Number& number, std::string_view kind);
  std::string describe_number(const Number& number) const;
  bool read_value(nlohmann::json* out);  // nullptr: read and drop

  std::string_view input_;
  std::size_t index_ = 0;
  int remaining_depth_ = 128;
  std::optional<DecodeError> error_;
};

template <typename Record>
struct FieldSpec {
  std::string_view key;
  FieldKind kind;
  bool (*decode)(Reader&, Record&);
};

// Specialised for each record type: `name` and `fields` (see the top of this file).
template <typename Record>
struct Description;

template <typename T>
concept DescribedRecord = requires {
  Description<T>::name;
  Description<T>::fields;
};

template <typename T>
struct Codec;

template <typename T>
bool decode_value(Reader& reader, T& out) {
  return Codec<T>::decode(reader, out);
}

template <>
struct Codec<std::string> {
  static bool decode(Reader& r, std::string& out) { return r.read_text(out); }
};
template <>
struct Codec<bool> {
  static bool decode(Reader& r, bool& out) { return r.read_bool(out); }
};
template <>
struct Codec<std::uint64_t> {
  static bool decode(Reader& r, std::uint64_t& out) { return r.read_u64(out); }
};
template <>
struct Codec<std::uint32_t> {
  static bool decode(Reader& r, std::uint32_t& out) { return r.read_u32(out); }
};
template <>
struct Codec<std::int64_t> {
  static bool decode(Reader& r, std::int64_t& out) { return r.read_i64(out); }
};
template <>
struct Codec<nlohmann::json> {
  static bool decode(Reader& r, nlohmann::json& out) { return r.read_json_value(out); }
};

template <typename T>
struct Codec<std::optional<T>> {
  static bool decode(Reader& r, std::optional<T>& out) {
    bool is_null = false;
    if (!r.read_null_if_present(is_null)) return false;
    if (is_null) {
      out.reset();
      return true;
    }
    T value{};
    if (!decode_value(r, value)) return false;
    out = std::move(value);
    return true;
  }
};

template <typename T>
struct Codec<std::vector<T>> {
  static bool decode(Reader& r, std::vector<T>& out) {
    auto peek = r.peek_ws();
    if (!peek) return r.fail_peek("EOF while parsing a value");
    if (*peek != '[') return r.fail_invalid_type("a sequence");
    if (!r.enter()) return false;
    std::vector<T> items;
    bool first = true;
    for (;;) {
      int more = r.next_element(first);
      if (more < 0) return false;
      if (more == 0) break;
      T item{};
      if (!decode_value(r, item)) return false;
      items.push_back(std::move(item));
    }
    r.leave();
    r.eat_close();
    out = std::move(items);
    return true;
  }
};

template <DescribedRecord Record>
struct Codec<Record> {
  using D = Description<Record>;
  static constexpr std::size_t kCount = std::tuple_size_v<std::remove_cv_t<decltype(D::fields)>>;

  static std::string type_text() { return "struct " + std::string(D::name); }
  static std::string length_text() {
    return "struct " + std::string(D::name) + " with " + std::to_string(kCount) + " elements";
  }

  static bool decode(Reader& r, Record& out) {
    auto peek = r.peek_ws();
    if (!peek) return r.fail_peek("EOF while parsing a value");
    if (*peek == '{') return decode_object(r, out);
    if (*peek == '[') return decode_array(r, out);
    return r.fail_invalid_type(type_text());
  }

  static bool decode_object(Reader& r, Record& out) {
    if (!r.enter()) return false;
    Record value{};
    std::array<bool, kCount> seen{};
    bool first = true;
    std::string key;
    for (;;) {
      int more = r.next_key(first, &key);
      if (more < 0) return false;
      if (more == 0) break;
      std::size_t index = kCount;
      for (std::size_t i = 0; i < kCount; ++i) {
        if (D::fields[i].key == key) {
          index = i;
          break;
        }
      }
      if (index == kCount) {
        if (!r.colon() || !r.skip_value()) return false;
        continue;
      }
      if (seen[index]) return r.fail_record("duplicate field `" + key + "`", '}');
      if (!r.colon() || !D::fields[index].decode(r, value)) return false;
      seen[index] = true;
    }
    for (std::size_t i = 0; i < kCount; ++i) {
      if (!seen[i] && D::fields[i].kind == FieldKind::required)
        return r.fail_record("missing field `" + std::string(D::fields[i].key) + "`", '}');
    }
    r.leave();
    r.eat_close();
    out = std::move(value);
    return true;
  }

  static bool decode_array(Reader& r, Record& out) {
    if (!r.enter()) return false;
    Record value{};
    bool first = true;
    for (std::size_t i = 0; i < kCount; ++i) {
      int more = r.next_element(first);
      if (more < 0) return false;
      if (more == 1) {
        if (!D::fields[i].decode(r, value)) return false;
      } else if (D::fields[i].kind != FieldKind::defaulted) {
        return r.fail_record("invalid length " + std::to_string(i) + ", expected " + length_text(), ']');
      }
    }
    if (!r.end_record_array()) return false;
    r.leave();
    out = std::move(value);
    return true;
  }
};

template <typename M>
struct MemberOf;
template <typename C, typename V>
struct MemberOf<V C::*> {
  using Class = C;
  using Value = V;
};

// One field of a record: the member it fills, its JSON key and its kind.
template <auto Member>
constexpr FieldSpec<typename MemberOf<decltype(Member)>::Class> field(std::string_view key, FieldKind kind) {
  using Class = typename MemberOf<decltype(Member)>::Class;
  return {key, kind, [](Reader& r, Class& record) { return decode_value(r, record.*Member); }};
}

}  // namespace json_record

// Decodes one whole body (a described record, a std::vector of them, or any other
// supported member type). Pure: no I/O, no global state.
template <typename T>
Decoded<T> decode_json_record(std::string_view body) {
  json_record::Reader reader(body);
  T value{};
  if (!json_record::decode_value(reader, value) || !reader.finish()) return std::unexpected(reader.take_error());
  return value;
}

}  // namespace velmor
