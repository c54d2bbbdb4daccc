#pragma once

#include "base/percent_encoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::base {

/// A URL read by the WHATWG rules, as a browser would read it. Every member is in canonical,
/// percent-encoded form. Request or open only `to_string()`, never the text that was parsed: other
/// parsers disagree about hostile text, but not about this. Drive letters in file: URLs get no
/// special treatment.
struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host; ///< an IPv6 address keeps its brackets
  std::optional<uint16_t> port;    ///< none for the scheme's default
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  /// Throws an `Error` with the reason, which never quotes the text.
  static Url parse(std::string_view text);
  static std::optional<Url> try_parse(std::string_view text);

  /// Reads `reference` with this URL as its base.
  Url resolve(std::string_view reference) const;

  std::string to_string() const;

  /// "scheme://host", and ":port" unless it is the default.
  std::string origin() const;
  bool has_same_origin(const Url& other) const;

  bool has_credentials() const { return !username.empty() || !password.empty(); }

  /// "localhost", 127.0.0.0/8 or ::1, and nothing else. Every address of 127.0.0.0/8 is this
  /// machine's, so this is the rule for where a request stays on the machine: one that must not go
  /// through a proxy, or that may be plain HTTP because it crosses no network. A rule for where
  /// plain HTTP may carry something that deserves more care may take fewer hosts.
  bool has_loopback_host() const;

  /// Adds form-encoded fields after the query that is there.
  void append_query(const FormFields& fields);

  bool operator==(const Url&) const = default;
};

/// `text`, which need not parse, with what a parser would take for its user name and password
/// replaced by "***", so that a message may quote it.
std::string hide_url_credentials(std::string_view text);

} // namespace corvane::base
