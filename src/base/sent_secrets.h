#pragma once

// The credentials that this process has sent. A server may echo one back in the text of an error,
// and text that a person sees, or that lands in a log, must not carry it. Safe from any thread.

#include <string>
#include <string_view>

namespace corvane::base {

/// Remembers `secret` while a request that sent it may still fail: until this thread has sent
/// more others than one request does, or a while after it ends. Shorter ones are let go, since
/// hiding them would garble ordinary words.
void remember_sent_secret(std::string_view secret);
constexpr size_t shortest_remembered_secret = 8;

/// `text` with each remembered secret replaced by `hidden_secret`.
std::string hide_sent_secrets(std::string_view text);
constexpr std::string_view hidden_secret = "[hidden credential]";

} // namespace corvane::base
