#include "base/url.h"

#include "base/error.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/url_host.h"

#include <algorithm>

namespace corvane::base {

namespace {

constexpr size_t npos = std::string_view::npos;

constexpr std::string_view escaped_in_fragments = R"( "<>`)";
constexpr std::string_view escaped_in_queries = R"( "#<>)";
constexpr std::string_view escaped_in_special_queries = R"( "#<>')";
constexpr std::string_view escaped_in_paths = R"( "#<>?^`{})";
constexpr std::string_view escaped_in_credentials = R"( "#<>?^`{}/:;=@[\]|)";

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special(const Url& url) { return url.scheme == "file" || default_port(url.scheme); }
bool has_opaque_path(const Url& url) { return !url.host && !url.path.starts_with('/'); }
std::string_view slashes_of(const Url& url) { return is_special(url) ? "/\\" : "/"; }

std::string without_ignored_characters(std::string_view text) {
  const auto is_blank = [](unsigned char byte) { return byte <= ' '; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  std::string kept = to_utf8_lossy(std::string(text));
  std::erase_if(kept, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  return kept;
}

/// Cuts `text` at the first `mark`, and returns what followed the mark.
std::optional<std::string_view> take_after(std::string_view& text, char mark) {
  const size_t position = text.find(mark);
  if (position == npos) return std::nullopt;
  const std::string_view tail = text.substr(position + 1);
  text = text.substr(0, position);
  return tail;
}

std::optional<std::string> take_scheme(std::string_view& text) {
  const auto end = std::ranges::find_if_not(
      text, [](char c) { return is_ascii_alphanumeric(c) || contains("+-.", c); });
  if (end == text.end() || *end != ':' || !is_ascii_letter(text.front())) return std::nullopt;
  std::string scheme = ascii_lower({text.begin(), end});
  text.remove_prefix(scheme.size() + 1);
  return scheme;
}

void read_credentials(Url& url, std::string_view text) {
  url.password = percent_encode(take_after(text, ':').value_or(""), escaped_in_credentials);
  url.username = percent_encode(text, escaped_in_credentials);
}

void read_authority(Url& url, std::string_view text) {
  const size_t at = text.rfind('@');
  if (at != npos) read_credentials(url, text.substr(0, at));
  text.remove_prefix(at + 1);

  const size_t colon = text.find(':', text.starts_with('[') ? text.find(']') : 0);
  const std::string_view host = text.substr(0, colon);
  if (host.empty() && (is_special(url) || at != npos || colon != npos)) throw Error("empty host");
  url.host = parse_url_host(host, is_special(url));

  if (colon == npos || colon + 1 == text.size()) return;
  url.port = parse_integer<uint16_t>(text.substr(colon + 1));
  if (!url.port) throw Error("invalid port number");
  if (url.port == default_port(url.scheme)) url.port.reset();
}

void remove_last_segment(std::string& path) { path.resize(std::min(path.rfind('/'), path.size())); }

void append_segments(Url& url, std::string_view text) {
  for (bool last = false; !last;) {
    const size_t end = text.find_first_of(slashes_of(url));
    const std::string_view segment = text.substr(0, end);
    last = end == npos;
    text.remove_prefix(end + 1);

    const std::string dots = replace_all(ascii_lower(segment), "%2e", ".");
    if (dots == "..") remove_last_segment(url.path);
    if (dots != "." && dots != "..") {
      url.path += "/" + percent_encode(segment, escaped_in_paths);
    } else if (last) {
      url.path += '/';
    }
  }
}

/// `text` starts after the two slashes.
void read_authority_and_path(Url& url, std::string_view text) {
  const bool is_file = url.scheme == "file";
  if (is_special(url) && !is_file) {
    text.remove_prefix(std::min(text.find_first_not_of("/\\"), text.size()));
  }
  const size_t end = text.find_first_of(slashes_of(url));
  const std::string_view authority = text.substr(0, end);
  if (is_file) {
    url.host = authority.empty() ? "" : parse_url_host(authority, true);
    if (url.host == "localhost") url.host = "";
  } else {
    read_authority(url, authority);
  }
  if (end != npos || is_special(url)) append_segments(url, end == npos ? "" : text.substr(end + 1));
}

/// Reads what lies between the scheme and the query. `base` is null unless `text` may be relative.
void read_location(Url& url, std::string_view text, const Url* base) {
  const size_t slashes = std::min(text.find_first_not_of(slashes_of(url)), text.size());
  if (slashes >= 2) return read_authority_and_path(url, text.substr(2));

  if (base != nullptr) {
    url = *base;
    url.fragment.reset();
    if (text.empty()) return;
    url.query.reset();
    slashes == 1 ? url.path.clear() : remove_last_segment(url.path);
  } else if (url.scheme == "file") {
    url.host = "";
  } else if (is_special(url)) {
    return read_authority_and_path(url, text);
  } else if (slashes == 0) {
    url.path = percent_encode(text, "");
    if (url.path.ends_with(' ')) url.path.replace(url.path.size() - 1, 1, "%20");
    return;
  }
  append_segments(url, text.substr(slashes));
}

Url parse_url(std::string_view input, const Url* base) {
  const std::string cleaned = without_ignored_characters(input);
  std::string_view text = cleaned;
  const auto fragment = take_after(text, '#');
  const auto query = take_after(text, '?');

  Url url;
  if (auto scheme = take_scheme(text)) {
    url.scheme = std::move(*scheme);
    if (base != nullptr && !(is_special(url) && base->scheme == url.scheme)) base = nullptr;
  } else if (base == nullptr || (has_opaque_path(*base) && !cleaned.starts_with('#'))) {
    throw Error("relative URL without a base");
  } else {
    url.scheme = base->scheme;
  }
  read_location(url, text, base);

  if (query) {
    url.query =
        percent_encode(*query, is_special(url) ? escaped_in_special_queries : escaped_in_queries);
  }
  if (fragment) url.fragment = percent_encode(*fragment, escaped_in_fragments);
  return url;
}

std::string host_and_port(const Url& url) {
  return url.host.value_or("") + (url.port ? fmt::format(":{}", *url.port) : "");
}

} // namespace

Url Url::parse(std::string_view text) { return parse_url(text, nullptr); }

std::optional<Url> Url::try_parse(std::string_view text) {
  try {
    return parse(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

Url Url::resolve(std::string_view reference) const { return parse_url(reference, this); }

std::string Url::to_string() const {
  std::string text = scheme + ":";
  if (host) {
    text += "//";
    if (has_credentials()) text += username + (password.empty() ? "" : ":" + password) + "@";
    text += host_and_port(*this);
  } else if (path.starts_with("//")) {
    text += "/."; // or the path would be read back as a host
  }
  text += path;
  if (query) text += "?" + *query;
  if (fragment) text += "#" + *fragment;
  return text;
}

std::string Url::origin() const { return scheme + "://" + host_and_port(*this); }

bool Url::has_same_origin(const Url& other) const {
  return host && scheme == other.scheme && host == other.host && port == other.port;
}

bool Url::has_loopback_host() const {
  if (!host) return false;
  // Under a special scheme, a host of digits and dots alone has been read as an IPv4 address.
  const bool is_ipv4 =
      is_special(*this) && host->find_first_not_of("0123456789.") == npos && !host->ends_with('.');
  return equals_ignoring_ascii_case(*host, "localhost") || host == "[::1]" ||
         (is_ipv4 && host->starts_with("127."));
}

void Url::append_query(const FormFields& fields) {
  if (fields.empty()) return;
  query = (query && !query->empty() ? *query + "&" : "") + encode_form(fields);
}

std::string hide_url_credentials(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::string(text);
  // Parsers differ in how many slashes, of either kind, they skip; all stop at these characters.
  const size_t authority = std::min(text.find_first_not_of("/\\", colon + 1), text.size());
  const size_t end = std::min(text.find_first_of("/\\?#", authority), text.size());
  const size_t at = text.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(text);
  return fmt::format("{}***{}", text.substr(0, authority), text.substr(at));
}

} // namespace corvane::base
