// A small JSON reader for the test fixtures' descriptions: objects, arrays,
// strings, numbers, true, false and null. Throws std::runtime_error on text
// it cannot read.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::test {

// One parsed value, with kind telling which member holds its content. Children are stored by
// value, so a reference from operator[] is good only while the parent lives unchanged. parse()
// works by recursive descent: the private functions share one cursor, at, and move it past the
// text they have consumed.
struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  const Json& operator[](const std::string& key) const {
    const auto it = fields.find(key);
    if (it == fields.end()) throw std::runtime_error("no field " + key);
    return it->second;
  }
  const Json& operator[](std::size_t index) const { return items.at(index); }
  // Scalars have no fields, so their size is 0, as is that of an empty object.
  std::size_t size() const { return kind == Kind::Array ? items.size() : fields.size(); }

  static Json parse(const std::string& source) {
    std::size_t at = 0;
    Json value = parseValue(source, at);
    skipSpace(source, at);
    // parseValue() stops after one complete value, so the text 1 2 yields 1 and is refused here.
    if (at != source.size()) throw std::runtime_error("trailing text in JSON");
    return value;
  }

  // A file that cannot be opened reads as empty text, which parse() then refuses with a
  // std::runtime_error.
  static Json load(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return parse(all.str());
  }

 private:
  static void skipSpace(const std::string& s, std::size_t& at) {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t')) ++at;
  }

  // Skips white space first, then either steps over c or throws, so callers have no result to
  // check.
  static void expect(const std::string& s, std::size_t& at, char c) {
    skipSpace(s, at);
    if (at >= s.size() || s[at] != c) throw std::runtime_error(std::string("expected ") + c + " in JSON");
    ++at;
  }

  // The loop ends at an unescaped quote or at the end of the text; the closing expect() throws in
  // the second case.
  static std::string parseString(const std::string& s, std::size_t& at) {
    expect(s, at, '"');
    std::string out;
    while (at < s.size() && s[at] != '"') {
      char c = s[at++];
      if (c == '\\' && at < s.size()) {
        c = s[at++];
        switch (c) {
          case 'n':
            out += '\n';
            break;
          case 't':
            out += '\t';
            break;
          case 'r':
            out += '\r';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'u': {
            // Only ASCII codes are kept: the digits 0041 give A, while 00e9 gives a question mark.
            const unsigned long code = std::strtoul(s.substr(at, 4).c_str(), nullptr, 16);
            at += 4;
            out += code < 0x80 ? static_cast<char>(code) : '?';
            break;
          }
          // An escaped quote, backslash or slash stands for itself.
          default:
            out += c;
        }
      } else {
        out += c;
      }
    }
    expect(s, at, '"');
    return out;
  }

  static Json parseValue(const std::string& s, std::size_t& at) {
    skipSpace(s, at);
    if (at >= s.size()) throw std::runtime_error("unexpected end of JSON");
    Json v;
    const char c = s[at];
    if (c == '{') {
      v.kind = Kind::Object;
      ++at;
      skipSpace(s, at);
      if (at < s.size() && s[at] == '}') {
        ++at;
        return v;
      }
      for (;;) {
        const std::string key = parseString(s, at);
        expect(s, at, ':');
        // A repeated key keeps its last value.
        v.fields[key] = parseValue(s, at);
        skipSpace(s, at);
        if (at < s.size() && s[at] == ',') {
          // Another key must follow a comma, so a trailing comma makes parseString() throw.
          ++at;
          continue;
        }
        expect(s, at, '}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = Kind::Array;
      ++at;
      skipSpace(s, at);
      if (at < s.size() && s[at] == ']') {
        ++at;
        return v;
      }
      for (;;) {
        v.items.push_back(parseValue(s, at));
        skipSpace(s, at);
        if (at < s.size() && s[at] == ',') {
          ++at;
          continue;
        }
        expect(s, at, ']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Kind::String;
      v.text = parseString(s, at);
      return v;
    }
    for (const char* word : {"true", "false", "null"}) {
      if (s.compare(at, std::char_traits<char>::length(word), word) == 0) {
        at += std::char_traits<char>::length(word);
        v.kind = word[0] == 'n' ? Kind::Null : Kind::Bool;
        v.boolean = word[0] == 't';
        return v;
      }
    }
    char* end = nullptr;
    // strtod finds the end of the number itself; an end equal to the start means nothing was
    // converted, as for a stray bracket.
    v.number = std::strtod(s.c_str() + at, &end);
    if (end == s.c_str() + at) throw std::runtime_error("unreadable JSON value");
    v.kind = Kind::Number;
    at = static_cast<std::size_t>(end - s.c_str());
    return v;
  }
};

}  // namespace vantrel::test
