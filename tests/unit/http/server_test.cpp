#include "http/server.h"

#include "loopback_client.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <future>
#include <numeric>
#include <optional>
#include <thread>

namespace corvane::http {
namespace {

using namespace std::chrono_literals;
using testing::EndsWith;
using testing::StartsWith;

Reply echo(IncomingRequest& request) {
  try {
    return {.body = request.read_body(100)};
  } catch (const base::Error& error) {
    return {.status = 413, .body = error.chain()};
  }
}

/// All that the server sends to a client that writes `pieces` and then stays silent.
std::string answer_to(const std::vector<std::string>& pieces, ServerLimits limits = {},
                      const Handler& handler = echo, Screen screen = {}) {
  std::signal(SIGPIPE, SIG_IGN);
  std::array<int, 2> ends{};
  // Each message is one read, however the threads are scheduled.
  base::check_system_call(
      ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends.data()));
  const base::Descriptor client(ends[0]);
  const base::Descriptor socket(ends[1]);
  const std::jthread server([&] {
    serve_connection({socket.get(), handler, base::Event(), limits, "", std::move(screen)});
    ::shutdown(socket.get(), SHUT_WR);
  });
  for (const std::string& piece : pieces) base::write_all(client.get(), piece);
  return base::read_up_to(client.get(), 1 << 20);
}

TEST(Server, ReadsARequestHoweverItIsCut) {
  const std::string request =
      "POST / HTTP/1.1\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
      "2;x=y\r\nab\r\n1\r\nc\r\n0\r\nLate: 1\r\n\r\n";
  std::vector<std::string> bytes;
  for (size_t cut = 0; cut < request.size(); ++cut) {
    EXPECT_THAT(answer_to({request.substr(0, cut), request.substr(cut)}), EndsWith("\r\n\r\nabc"))
        << cut;
    bytes.push_back(request.substr(cut, 1));
  }
  EXPECT_THAT(answer_to(bytes), EndsWith("\r\n\r\nabc"));
}

TEST(Server, RefusesWhatItCannotFrameOrHold) {
  const std::string start = "POST / HTTP/1.1\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  const std::string filler(300, 'a');
  const std::vector<std::pair<std::string, std::string>> cases{
      {"nonsense\r\n\r\n", "400"},
      {start + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", "400"},
      {start + "Content-Length: 1\r\n" + chunked + "\r\n0\r\n\r\n", "400"},
      {start + "Transfer-Encoding: gzip\r\n\r\nGET / HTTP/1.1\r\n\r\n", "400"},
      {start + "Long: " + filler + "\r\n\r\n", "431"},
      {start + "Endless: " + filler, "431"},
      {start + chunked + "\r\n1;" + filler, "413"},
      {start + chunked + "\r\nzz\r\n", "413"},
      // Line endings before a head count towards its size.
      {std::string(300, '\r'), "431"},
  };
  for (const auto& [request, status] : cases) {
    EXPECT_THAT(answer_to({request}, {.head_size = 200}), StartsWith("HTTP/1.1 " + status))
        << request;
  }
}

TEST(Server, DoesNotWaitForEverForARequest) {
  const ServerLimits impatient{.first_head_timeout = 20ms, .idle_timeout = 1h};
  EXPECT_EQ(answer_to({}, impatient), "");
  EXPECT_EQ(answer_to({"GET / HTTP/1.1\r\nHost"}, impatient), "");
  answer_to({"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"}, impatient);
  EXPECT_THAT(answer_to({"GET / HTTP/1.1\r\n\r\n"}, {.idle_timeout = 20ms}),
              StartsWith("HTTP/1.1 200"));
}

constexpr char data_frame = 0, headers_frame = 1, settings_frame = 4, end_headers = 4;

/// A frame of at most 255 bytes, on stream 1 unless it is a SETTINGS frame.
std::string http2_frame(char type, char flags, std::string_view payload) {
  const char stream = type == settings_frame ? 0 : 1;
  std::string frame{0, 0, static_cast<char>(payload.size()), type, flags, 0, 0, 0, stream};
  return frame.append(payload);
}

TEST(Server, GivesUpAStalledUpload) {
  const ServerLimits impatient{.head_timeout = 1s, .idle_timeout = 20ms, .body_timeout = 20ms};
  EXPECT_THAT(answer_to({"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\na"}, impatient),
              EndsWith("request body stalled"));

  // POST, /, http, and literals for an authority of "a" and a content-length of 3, in HPACK.
  const std::string fields = "\x83\x84\x86\x01\x01\x61\x0f\x0d\x01\x33";
  const std::string answer =
      answer_to({"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", http2_frame(settings_frame, 0, ""),
                 http2_frame(headers_frame, end_headers, fields), http2_frame(data_frame, 0, "a")},
                impatient);
  EXPECT_THAT(answer, testing::HasSubstr("request body stalled"));
}

/// The type and the stream of each frame, but those that set up the connection.
std::vector<std::pair<int, int>> frames_in(std::string_view bytes) {
  std::vector<std::pair<int, int>> frames;
  while (bytes.size() >= 9) {
    const auto byte = [&](size_t index) { return static_cast<uint8_t>(bytes[index]); };
    const size_t size = (byte(0) << 16) | (byte(1) << 8) | byte(2);
    const int type = byte(3);
    const int stream = ((byte(5) & 0x7f) << 24) | (byte(6) << 16) | (byte(7) << 8) | byte(8);
    if (type != settings_frame && type != 8) frames.emplace_back(type, stream);
    bytes.remove_prefix(std::min(bytes.size(), 9 + size));
  }
  return frames;
}

TEST(Server, TheScreenRefusesAStrangerWithoutAHandlerAndItsLaterStreamsAtOnce) {
  std::atomic<int> handled = 0;
  const Handler counting = [&](IncomingRequest&) {
    ++handled;
    return Reply{.body = "ok"};
  };
  const Screen screen = [](const IncomingRequest& request) -> std::optional<Reply> {
    if (request.headers.find("x-leave")) return std::nullopt;
    return Reply{.status = 401, .body = "no", .refuses_client = true};
  };
  // GET, /, http and an authority of "a", in HPACK; then a field "x-leave: 1".
  const std::string head = "\x82\x84\x86\x01\x01\x61";
  const std::string leave("\x00\x07x-leave\x01\x31", 11);
  const auto request = [](char stream, const std::string& fields) {
    std::string frame{0, 0, static_cast<char>(fields.size()), headers_frame, 5, 0, 0, 0, stream};
    return frame.append(fields);
  };
  const std::string opening =
      "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + http2_frame(settings_frame, 0, "");
  constexpr int data = 0, headers = 1, reset = 3, going_away = 7;

  // Over HTTP/2 the screen answers, and the streams that follow in the same input are refused.
  const std::string refused =
      answer_to({opening + request(1, head) + request(3, head) + request(5, head + leave)}, {},
                counting, screen);
  std::vector<std::pair<int, int>> frames = frames_in(refused);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), std::pair(going_away, 0));
  frames.pop_back();
  EXPECT_THAT(frames, testing::UnorderedElementsAre(std::pair(headers, 1), std::pair(data, 1),
                                                    std::pair(reset, 3), std::pair(reset, 5)));
  EXPECT_THAT(answer_to({"GET / HTTP/1.1\r\n\r\n"}, {}, counting, screen),
              StartsWith("HTTP/1.1 401 Unauthorized\r\nconnection: close\r\n"));
  EXPECT_EQ(handled, 0);

  const std::string served =
      answer_to({opening + request(1, head + leave)}, {.idle_timeout = 20ms, .rest_timeout = 0s},
                counting, screen);
  EXPECT_THAT(frames_in(served), testing::Contains(std::pair(headers, 1)));
  EXPECT_EQ(handled, 1);
}

// A stream that nghttp2 resets before the screen sees its head is a refusal, which ends the
// connection: no client makes the server reset stream after stream until its deadline.
TEST(Server, AStreamThatHttp2RefusesEndsAClientThatWasNeverServed) {
  const Screen screen = [](const IncomingRequest&) -> std::optional<Reply> {
    return Reply{.status = 401, .refuses_client = true};
  };
  // GET, /, http and an authority of "a", in HPACK; then "connection: x", which HTTP/2 forbids,
  // and a head of the method alone.
  const std::string head = "\x82\x84\x86\x01\x01\x61";
  const std::string forbidden = head + std::string("\x00\x0a"
                                                   "connection\x01x",
                                                   14);
  const auto request = [](char stream, const std::string& fields) {
    std::string frame{0, 0, static_cast<char>(fields.size()), headers_frame, 5, 0, 0, 0, stream};
    return frame.append(fields);
  };
  const std::string opening =
      "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + http2_frame(settings_frame, 0, "");
  constexpr int reset = 3, going_away = 7;
  const ServerLimits patient{.first_head_timeout = 10s};
  for (const std::string& refused : {forbidden, std::string("\x82")}) {
    const auto started = std::chrono::steady_clock::now();
    const std::string answer =
        answer_to({opening + request(1, refused) + request(3, refused) + request(5, head)}, patient,
                  echo, screen);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    std::vector<std::pair<int, int>> frames = frames_in(answer);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), std::pair(going_away, 0));
    EXPECT_THAT(frames, testing::Not(testing::Contains(std::pair(1, 5)))); // no answer to 5
    EXPECT_THAT(frames, testing::Contains(std::pair(reset, 1)));
  }
}

std::string frame_of(char type, char flags, char stream, std::string_view payload) {
  const size_t size = payload.size();
  std::string frame{static_cast<char>(size >> 16),
                    static_cast<char>(size >> 8),
                    static_cast<char>(size),
                    type,
                    flags,
                    0,
                    0,
                    0,
                    stream};
  return frame.append(payload);
}

/// A field in HPACK, as a literal with a new name; its lengths in the integers of RFC 7541.
std::string literal_field(std::string_view name, std::string_view value) {
  const auto length = [](size_t size) {
    if (size < 127) return std::string(1, static_cast<char>(size));
    std::string encoded(1, '\x7f');
    for (size_t rest = size - 127;; rest >>= 7) {
      if (rest < 128) return encoded += static_cast<char>(rest);
      encoded += static_cast<char>(0x80 | (rest & 0x7f));
    }
  };
  return std::string(1, '\0') + length(name.size()) + std::string(name) + length(value.size()) +
         std::string(value);
}

// Before its first head reaches the screen, a client has a budget of frames, streams and bytes.
// What a real client sends first fits, however the reads fall: its settings, window updates and
// priorities, a head near the limit in several frames, and the start of its body in the read that
// ends the head. Beyond the budget, nothing is answered.
TEST(Server, AClientNotYetServedHasABudgetBeforeItsFirstHead) {
  constexpr char priority = 2, window_update = 8, continuation = 9, end_stream = 1;
  const Handler served = [](IncomingRequest&) { return Reply{.status = 204}; };
  const std::string opening = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" +
                              frame_of(settings_frame, 0, 0, "") +
                              frame_of(window_update, 0, 0, std::string("\x00\x0f\x00\x01", 4));
  std::string priorities;
  for (char stream = 3; stream < 19; stream += 2) {
    priorities += frame_of(priority, 0, stream, std::string("\x00\x00\x00\x00\x10", 5));
  }
  // POST, /, http and an authority of "a", then twelve fields of 8,000 bytes: 94 KiB in all.
  std::string fields = "\x83\x84\x86\x01\x01\x61";
  for (int i = 0; i < 12; ++i)
    fields += literal_field(fmt::format("x-{}", i), std::string(8000, 'v'));
  std::string head;
  constexpr size_t frame_size = 16 * 1024;
  for (size_t at = 0; at < fields.size(); at += frame_size) {
    const bool first = at == 0, last = at + frame_size >= fields.size();
    head += frame_of(first ? headers_frame : continuation, last ? end_headers : 0, 1,
                     std::string_view(fields).substr(at, frame_size));
  }
  std::string body;
  for (int i = 0; i < 4; ++i)
    body += frame_of(data_frame, i == 3 ? end_stream : 0, 1, std::string(15'000, 'b'));

  constexpr int going_away = 7;
  const ServerLimits patient{.head_timeout = 1s, .idle_timeout = 50ms};
  const auto answered = [](const std::string& answer) {
    return std::ranges::count(frames_in(answer), std::pair(int{headers_frame}, 1)) > 0;
  };
  // The head in three reads (each piece is one), the last of which also brings the body.
  const std::vector<std::string> cut = {opening + priorities + head.substr(0, 45'000),
                                        head.substr(45'000, head.size() - 46'000),
                                        head.substr(head.size() - 1'000) + body};
  EXPECT_TRUE(answered(answer_to(cut, patient, served)));

  // Beyond the budget: more frames before a head than a client needs, or more bytes, here in
  // settings that keep changing the header table.
  std::string too_many_frames;
  for (int i = 0; i < 40; ++i) {
    too_many_frames += frame_of(window_update, 0, 0, std::string("\x00\x00\x00\x01", 4));
  }
  std::string setting;
  for (int i = 0; i < 2'700; ++i) setting += std::string("\x00\x01\x00\x00\x10\x00", 6);
  std::vector<std::string> too_many_bytes = {opening};
  for (int i = 0; i < 10; ++i) too_many_bytes.push_back(frame_of(settings_frame, 0, 0, setting));
  too_many_bytes.push_back(head);
  for (const std::vector<std::string>& beyond :
       {std::vector<std::string>{opening + too_many_frames + head}, too_many_bytes}) {
    const std::string answer = answer_to(beyond, patient, served);
    EXPECT_FALSE(answered(answer));
    ASSERT_FALSE(frames_in(answer).empty());
    EXPECT_EQ(frames_in(answer).back(), std::pair(going_away, 0));
  }
}

/// "closed" when the server has closed the connection or reset it.
std::string next_answer(const base::Descriptor& client) {
  std::array<char, 4096> bytes{};
  const ssize_t count = ::recv(client.get(), bytes.data(), bytes.size(), 0);
  if (count == 0 || (count < 0 && errno == ECONNRESET)) return "closed";
  if (count < 0) return "nothing";
  return std::string(bytes.data(), count).substr(0, 12);
}

std::string ask(const base::Descriptor& client, std::string_view target) {
  base::write_all(client.get(), fmt::format("GET {} HTTP/1.1\r\n\r\n", target));
  return next_answer(client);
}

TEST(Server, ANewConnectionTakesTheStrangersPlaceAndIsRefusedWhenAllAreAtWork) {
  std::signal(SIGPIPE, SIG_IGN);
  struct Holding {
    std::counting_semaphore<2> entered{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
  };
  const auto holding = std::make_shared<Holding>();
  Server server(Listener(0),
                [holding](IncomingRequest& request) {
                  if (request.target == "/hold") {
                    holding->entered.release();
                    holding->released.wait();
                  }
                  return Reply{.body = "ok"};
                },
                {.connections = 2});

  const base::Descriptor served = connect_to(server.port());
  ASSERT_EQ(ask(served, "/"), "HTTP/1.1 200");
  const base::Descriptor stranger = connect_to(server.port());
  base::write_all(stranger.get(), "GET / HTTP/1.1\r\nHo");
  const base::Descriptor newcomer = connect_to(server.port());
  EXPECT_EQ(next_answer(stranger), "closed");
  EXPECT_EQ(ask(served, "/"), "HTTP/1.1 200");

  base::write_all(served.get(), "GET /hold HTTP/1.1\r\n\r\n");
  base::write_all(newcomer.get(), "GET /hold HTTP/1.1\r\n\r\n");
  holding->entered.acquire();
  holding->entered.acquire();
  const base::Descriptor refused = connect_to(server.port());
  EXPECT_EQ(next_answer(refused), "closed");
  holding->release.set_value();
  EXPECT_EQ(next_answer(served), "HTTP/1.1 200");
  EXPECT_EQ(next_answer(newcomer), "HTTP/1.1 200");
}

/// Whether the server has closed the connection, as far as it has gone: an answer would have come
/// before.
bool is_closed(const base::Descriptor& client) {
  pollfd watched{.fd = client.get(), .events = POLLIN, .revents = 0};
  return ::poll(&watched, 1, 0) == 1 && next_answer(client) == "closed";
}

/// A stranger's first bytes, which the server may have reset already where it accepted it.
void begin_a_head(const base::Descriptor& client) {
  try {
    base::write_all(client.get(), "GET / HTTP/1.1\r\nHo");
  } catch (const base::SystemError&) {
    // Reset: what it reads next says so.
  }
}

TEST(Server, OtherAccountsShareAPartOfTheCapAndNeverTakeTheOwnAccountsPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may open a connection as another account";
  constexpr uid_t nobody = 65534;
  constexpr size_t cap = 8;
  constexpr size_t share = cap / 2;
  std::signal(SIGPIPE, SIG_IGN);
  Server server(Listener(0), [](IncomingRequest&) { return Reply{.body = "ok"}; },
                {.connections = cap});
  std::vector<base::Descriptor> own;
  own.push_back(connect_to(server.port()));
  ASSERT_EQ(ask(own.back(), "/"), "HTTP/1.1 200");
  const base::Descriptor waiting = connect_to(server.port());
  base::write_all(waiting.get(), "GET / HTTP/1.1\r\nHo");

  // Others have half the cap, which the connections do not fill. A newcomer of theirs beyond it is
  // reset, and the oldest of theirs told to go; while that one holds its descriptor, no other of
  // theirs comes in, and none more is told to go.
  std::vector<base::Descriptor> others;
  for (size_t count = 0; count <= share; ++count) {
    others.push_back(connect_to(server.port(), nobody));
    begin_a_head(others.back());
  }
  EXPECT_EQ(next_answer(others[share]), "closed");
  EXPECT_EQ(next_answer(others[0]), "closed");
  const auto let_in = [&] {
    for (const base::Deadline patience = base::Deadline::after(10s); !patience.expired();) {
      base::Descriptor other = connect_to(server.port(), nobody);
      try {
        if (ask(other, "/") == "HTTP/1.1 200") return other;
      } catch (const base::SystemError&) {
        // Reset before its request went out.
      }
      std::this_thread::sleep_for(1ms);
    }
    return base::Descriptor();
  };
  others.push_back(let_in());
  ASSERT_TRUE(others.back());
  const auto is_open = [&](size_t index) { return !is_closed(others[index]); };
  for (size_t index = 1; index < share; ++index) EXPECT_TRUE(is_open(index)) << index;

  // Up to the cap the own account's newcomers take nobody's place; beyond it each takes the place
  // of another's, however new, the lowest ranked first: those that wait for their first head, and
  // then the one served.
  while (own.size() + 1 + share < cap) {
    own.push_back(connect_to(server.port()));
    EXPECT_EQ(ask(own.back(), "/"), "HTTP/1.1 200");
  }
  for (size_t index = 1; index < share; ++index) EXPECT_TRUE(is_open(index)) << index;
  EXPECT_TRUE(is_open(share + 1));
  std::vector<size_t> giving_way(share - 1);
  std::iota(giving_way.begin(), giving_way.end(), 1);
  giving_way.push_back(share + 1);
  for (const size_t index : giving_way) {
    own.push_back(connect_to(server.port()));
    EXPECT_EQ(ask(own.back(), "/"), "HTTP/1.1 200");
    EXPECT_EQ(next_answer(others[index]), "closed") << index;
  }

  // Then another's newcomer finds no room, while the own account's go in their usual order.
  const base::Descriptor refused = connect_to(server.port(), nobody);
  EXPECT_EQ(next_answer(refused), "closed");
  own.push_back(connect_to(server.port()));
  EXPECT_EQ(ask(own.back(), "/"), "HTTP/1.1 200");
  EXPECT_EQ(next_answer(waiting), "closed");
  for (const base::Descriptor& each : own) EXPECT_EQ(ask(each, "/"), "HTTP/1.1 200");
}

/// The answer to a whole request, or "closed" when the server reset the client before it went out.
std::string answer_or_closed(const base::Descriptor& client) {
  try {
    return ask(client, "/");
  } catch (const base::SystemError&) {
    return "closed";
  }
}

/// Strangers that wait in the backlog as the server starts have their share at its first turn,
/// and one told to go gives back its one place: the next is let in, and then the share is full.
TEST(Server, StrangersShareIsTheirsFromTheFirstTurnAndOneThatGoesGivesBackOnePlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may open a connection as another account";
  constexpr uid_t nobody = 65534;
  constexpr size_t share = 4;
  std::signal(SIGPIPE, SIG_IGN);
  Listener listener(0);
  std::vector<base::Descriptor> others;
  for (size_t count = 0; count < share; ++count)
    others.push_back(connect_to(listener.port(), nobody));
  const uint16_t port = listener.port();
  Server server(std::move(listener), [](IncomingRequest&) { return Reply{.body = "ok"}; },
                {.connections = 2 * share});
  for (const base::Descriptor& each : others) EXPECT_EQ(ask(each, "/"), "HTTP/1.1 200");

  // One more is reset, and one of theirs told to go, the lowest ranked, which depends on whose
  // thread still rests after its answer; once it has gone, one comes in in its stead. Its client
  // sees it closed before the server has closed it and given back its place, and until then a
  // newcomer is reset, with none more told to go.
  EXPECT_EQ(answer_or_closed(connect_to(port, nobody)), "closed");
  std::optional<size_t> gone;
  for (const base::Deadline patience = base::Deadline::after(10s); !gone && !patience.expired();) {
    for (size_t index = 0; index < share && !gone; ++index)
      if (is_closed(others[index])) gone = index;
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(gone);
  bool is_let_in = false;
  for (const base::Deadline patience = base::Deadline::after(10s);
       !is_let_in && !patience.expired();) {
    others.push_back(connect_to(port, nobody));
    is_let_in = answer_or_closed(others.back()) == "HTTP/1.1 200";
    if (!is_let_in) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(is_let_in);
  for (size_t index = 0; index < share; ++index) {
    if (index != *gone) {
      EXPECT_EQ(ask(others[index], "/"), "HTTP/1.1 200") << index;
    }
  }
  EXPECT_EQ(answer_or_closed(connect_to(port, nobody)), "closed");
}

size_t open_descriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

/// Where descriptors have run out, the listener stays readable, and a connection told to go frees
/// its descriptor only once it is back: each try to accept would tell another to go. With the
/// process's descriptors all taken, one connection of the own account more ends one stranger for
/// the failed accept, and one more whose place it takes, since the lowered limit lowers the cap.
TEST(Server, AFailedAcceptTellsOneStrangerToGoUntilItHasClosed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may open a connection as another account";
  constexpr uid_t nobody = 65534;
  constexpr size_t strangers = 100;
  std::signal(SIGPIPE, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_GT(before.rlim_cur, 4 * strangers);
  // Served, since the server screens nobody, and then waiting for their next requests.
  Server server(Listener(0), [](IncomingRequest&) { return Reply{.body = "ok"}; },
                {.idle_timeout = 10min, .connections = 512});
  std::vector<base::Descriptor> others;
  for (size_t count = 0; count < strangers; ++count) {
    others.push_back(connect_to(server.port(), nobody));
    ASSERT_EQ(ask(others.back(), "/"), "HTTP/1.1 200");
  }

  // The own account's socket, before the limit leaves no descriptor free.
  base::Descriptor own(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(own);
  rlimit lowered = before;
  lowered.rlim_cur = open_descriptors() + 8;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<base::Descriptor> filling;
  while (true) {
    base::Descriptor taken(::fcntl(own.get(), F_DUPFD_CLOEXEC, 0));
    if (!taken) break;
    filling.push_back(std::move(taken));
  }
  sockaddr_in address{.sin_family = AF_INET,
                      .sin_port = htons(server.port()),
                      .sin_addr = {htonl(INADDR_LOOPBACK)},
                      .sin_zero = {}};
  const bool is_connected =
      ::connect(own.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const timeval wait{.tv_sec = 20, .tv_usec = 0};
  ::setsockopt(own.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string answer = is_connected ? ask(own, "/") : "not connected";
  filling.clear();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);

  EXPECT_EQ(answer, "HTTP/1.1 200");
  EXPECT_LE(std::ranges::count_if(others, is_closed), 2);
}

/// A backlog that holds more than a turn of accepts is taken by gates beside the accepting thread:
/// what they end and what they hand on must leave every connection of the own account served.
TEST(Server, ABacklogFullOfConnectionsThatWentIsEmptiedAndTheOwnAccountServed) {
  std::signal(SIGPIPE, SIG_IGN);
  constexpr uid_t nobody = 65534;
  const bool is_root = ::geteuid() == 0;
  Listener listener(0);
  const uint16_t port = listener.port();
  std::vector<base::Descriptor> own;
  std::vector<base::Descriptor> others;
  for (int count = 0; count < 1200; ++count) {
    if (count % 20 == 0) {
      own.push_back(connect_to(port));
      base::write_all(own.back().get(), "GET / HTTP/1.1\r\n\r\n");
    } else if (count % 5 == 0 && is_root) {
      // More than the share of other accounts, which the gates reset.
      others.push_back(connect_to(port, nobody));
      base::write_all(others.back().get(), "GET / HTTP/1.1\r\nHo");
    } else {
      base::Descriptor gone = connect_to(port);
      if (count % 2 == 0) close_with_reset(std::move(gone)); // else closed as it goes
    }
  }
  Server server(std::move(listener), [](IncomingRequest&) { return Reply{.body = "ok"}; },
                {.connections = 64});
  for (const base::Descriptor& each : own) EXPECT_EQ(next_answer(each), "HTTP/1.1 200");
  if (!is_root) return;
  // Each of theirs that a gate resets has one of those in told to go, as the accepting thread's
  // own resets do; before their first heads are due, only their share is left open.
  const auto open = [&] { return others.size() - std::ranges::count_if(others, is_closed); };
  const base::Deadline patience = base::Deadline::after(3s);
  while (open() > 32 && !patience.expired()) std::this_thread::sleep_for(10ms);
  EXPECT_LE(open(), 32U);
}

} // namespace
} // namespace corvane::http
