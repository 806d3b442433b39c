#include "controls/number_text.h"

#include <charconv>
#include <cmath>
#include <string>

#include "base/text.h"

namespace dorvex::controls {

namespace {

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

char16_t LowerAscii16(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

std::u16string NotANumber(std::u16string_view text) {
  return SubstituteValue(text, kNotANumberTemplate);
}

}  // namespace

ConvertError::ConvertError(const std::u16string& message)
    : std::runtime_error(Utf16ToUtf8(message)), message_(message) {}

bool TextToNumber(std::u16string_view text, char16_t separator, double& value) {
  std::string ascii;
  size_t i = 0;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
    ascii += static_cast<char>(text[i++]);
  int digits = 0;
  bool seen_separator = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      ascii += static_cast<char>(text[i]);
      ++digits;
    } else if (text[i] == separator && !seen_separator) {
      ascii += '.';
      seen_separator = true;
    } else {
      break;
    }
  }
  if (digits == 0)
    return false;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    ascii += 'e';
    ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
      ascii += static_cast<char>(text[i++]);
    int exponent_digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++exponent_digits)
      ascii += static_cast<char>(text[i]);
    if (exponent_digits == 0)
      return false;
  }
  if (i != text.size())
    return false;
  const char* begin = ascii.data();
  if (*begin == '+')
    ++begin;
  double v = 0;
  const auto [end, ec] = std::from_chars(begin, ascii.data() + ascii.size(), v);
  if (ec != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(v))
    return false;
  value = v;
  return true;
}

std::u16string NumberToText(double value, char16_t separator) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string s(buf, r.ptr);
  if (s.find('e') != std::string::npos) {
    // Written out in full: the field and the messages never show an
    // exponent form. 15 significant digits, trailing zeros dropped.
    const int magnitude =
        value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
    const int decimals = std::max(0, 14 - magnitude);
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    s.assign(buf, r.ptr);
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0')
        s.pop_back();
      if (s.back() == '.')
        s.pop_back();
    }
  }
  if (s == "-0")
    s = "0";
  std::u16string out;
  for (char c : s)
    out += c == '.' ? separator : static_cast<char16_t>(c);
  return out;
}

std::u16string LimitMessage(std::u16string_view prefix, double limit, char16_t separator) {
  std::u16string out(prefix);
  out += u'"';
  out += NumberToText(limit, separator);
  out += u'"';
  return out;
}

bool SeparatorRefused(std::u16string_view text, int caret, char16_t c) {
  if (c != u',' && c != u'.')
    return false;
  if (text.find_first_of(u".,") != std::u16string_view::npos)
    return true;
  return text.find(u'-') != std::u16string_view::npos && caret == 0;
}

bool MinusRefused(std::u16string_view text, int caret, char16_t c) {
  if (c != u'-')
    return false;
  return text.find(u'-') != std::u16string_view::npos || caret > 0;
}

std::u16string KeepOnlyChars(std::u16string_view text, const CharSet& set) {
  std::u16string out;
  for (char16_t c : text) {
    if (InSet(set, c))
      out += c;
  }
  return out;
}

std::u16string SubstituteValue(std::u16string_view value, std::u16string_view templ) {
  std::u16string out(templ);
  const size_t at = out.find(u"%%");
  if (at != std::u16string::npos)
    out.replace(at, 2, value);
  return out;
}

std::u16string ReplaceAll(std::u16string_view source,
                          std::u16string_view pattern,
                          std::u16string_view replacement,
                          std::u16string_view flags) {
  if (pattern.empty())
    return std::u16string(source);
  const bool ignore_case = flags.find_first_of(u"Uu") != std::u16string_view::npos;
  auto matches_at = [&](size_t pos) {
    for (size_t k = 0; k < pattern.size(); ++k) {
      char16_t a = source[pos + k];
      char16_t b = pattern[k];
      if (ignore_case) {
        a = LowerAscii16(a);
        b = LowerAscii16(b);
      }
      if (a != b)
        return false;
    }
    return true;
  };
  std::u16string out;
  size_t i = 0;
  while (i < source.size()) {
    if (i + pattern.size() <= source.size() && matches_at(i)) {
      out += replacement;
      i += pattern.size();
    } else {
      out += source[i++];
    }
  }
  return out;
}

void NormalizeNumber(std::u16string& text, char16_t separator, int decimals, int decimals_shown) {
  if (text.empty())
    return;
  std::u16string s = text;
  const bool negative = s[0] == u'-';
  if (negative)
    s.erase(0, 1);
  if (decimals == 0) {
    const size_t at = s.find(separator);
    if (at != std::u16string::npos)
      s.erase(at);
  }
  const size_t at = s.find(separator);
  const std::u16string integer = at == std::u16string::npos ? s : s.substr(0, at);
  const std::u16string rest = at == std::u16string::npos ? std::u16string() : s.substr(at);
  double value = 0;
  if (!integer.empty() && !TextToNumber(integer, separator, value))
    throw ConvertError(NotANumber(text));
  if (std::fabs(value) > kLargestNumber) {
    throw ConvertError(LimitMessage(kMaximumText, kLargestNumber, separator));
  }
  s = NumberToText(value, separator);
  s += rest;
  if (decimals > 0) {
    const size_t sep = s.find(separator);
    if (sep == std::u16string::npos) {
      s += separator;
      s.append(static_cast<size_t>(decimals), u'0');
    } else {
      std::u16string kept = s.substr(sep + 1, static_cast<size_t>(decimals));
      kept.append(static_cast<size_t>(decimals) - kept.size(), u'0');
      s.resize(sep + 1);
      s += kept;
    }
  }
  if (decimals_shown > decimals) {
    if (decimals == 0)
      s += separator;
    s.append(static_cast<size_t>(decimals_shown - decimals), u'0');
  }
  double result = 0;
  if (!TextToNumber(s, separator, result))
    throw ConvertError(NotANumber(text));
  if (result != 0 && negative)
    s.insert(0, 1, u'-');
  text = s;
}

void GroupForDisplay(std::u16string& text,
                     char16_t separator,
                     int group_size,
                     int decimals_shown,
                     char16_t group_separator) {
  std::u16string s = text;
  if (decimals_shown == 0) {
    const size_t at = s.find(separator);
    if (at != std::u16string::npos)
      s.erase(at);
  }
  const size_t at = s.find(separator);
  std::u16string integer = at == std::u16string::npos ? s : s.substr(0, at);
  std::u16string fraction;
  if (at != std::u16string::npos && decimals_shown > 0)
    fraction = s.substr(at, 1 + static_cast<size_t>(decimals_shown));
  if (group_size > 0) {
    std::u16string grouped;
    const size_t n = static_cast<size_t>(group_size);
    for (size_t i = 0; i < integer.size(); ++i) {
      const size_t from_right = integer.size() - i;
      if (i > 0 && from_right % n == 0)
        grouped += group_separator;
      grouped += integer[i];
    }
    integer = grouped;
  }
  integer += fraction;
  text = std::move(integer);
}

}  // namespace dorvex::controls
