#include "http/way_in.h"

#include "loopback_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace corvane::http {
namespace {

using namespace std::chrono_literals;

constexpr uid_t nobody = 65534;
/// Only a failing test waits this long.
constexpr base::Duration patience = 20s;
/// Long enough that no gate closes while the test thread, which a busy machine may hold up, looks
/// at it, and short enough for the tests that wait for the gates to close.
constexpr base::Duration idleness = 2s;

bool comes_true(const std::function<bool()>& condition) {
  const base::Deadline deadline = base::Deadline::after(patience);
  while (!condition()) {
    if (deadline.expired()) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

/// Whether the server has reset the client, or closed it: the way in writes nothing.
bool is_ended(const base::Descriptor& client) {
  pollfd watched{.fd = client.get(), .events = POLLIN, .revents = 0};
  return ::poll(&watched, 1, 0) == 1;
}

size_t count_ended(const std::vector<base::Descriptor>& clients) {
  return static_cast<size_t>(std::ranges::count_if(clients, is_ended));
}

size_t gate_threads() {
  size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    count += name == "corvane-gate" ? 1 : 0;
  }
  return count;
}

size_t strangers_in(const std::vector<Arrived>& arrived) {
  return static_cast<size_t>(std::ranges::count(arrived, Account::other, &Arrived::account));
}

/// A way in on a listener of its own, whose accepting thread is the test's.
struct Entrance {
  explicit Entrance(Cores cores) : way_in(listener, strangers, wake, stopping, cores, idleness) {}

  /// A turn of the accepting thread, of whose connections it keeps none.
  std::vector<Arrived> turn() {
    std::vector<Arrived> arrived;
    EXPECT_TRUE(way_in.take_turn(accounts, arrived));
    return arrived;
  }

  /// What the gates have handed on, each stranger let in with its place, as the server's loop
  /// does, once `before_a_stranger` has run.
  std::vector<Arrived> let_in_handed(const std::function<void()>& before_a_stranger = [] {}) {
    std::vector<Arrived> handed;
    way_in.let_in_handed([&](Arrived arrived) {
      if (arrived.account == Account::other) {
        before_a_stranger();
        strangers.let_in(std::move(arrived.place));
      }
      handed.push_back(std::move(arrived));
    });
    return handed;
  }

  /// Connections of the own account, enough to fill a turn and open a gate.
  std::vector<base::Descriptor> own(size_t count) {
    std::vector<base::Descriptor> clients;
    for (size_t index = 0; index < count; ++index) clients.push_back(connect_to(listener.port()));
    return clients;
  }

  Listener listener{0};
  StrangersShare strangers;
  base::Event wake;
  base::Event stopping;
  PeerAccounts accounts;
  WayIn way_in;
};

/// Without the kernel's answers about clients, a gate closes as it opens.
bool can_ask() { return PeerAccounts().can_ask(); }

TEST(WayIn, GatesHoldStrangersToTheirShareCountingThoseHandedOnAndThoseLetIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may open a connection as another account";
  if (!can_ask()) GTEST_SKIP() << "the kernel tells nothing of a connection's client";
  Entrance entrance({.usable = 4, .is_quota = false});
  entrance.strangers.set_share(4);
  entrance.strangers.let_in({});
  // A full turn opens a gate, which takes what follows: strangers, and the own account's among
  // them, which it hands on whatever the share.
  std::vector<base::Descriptor> own = entrance.own(WayIn::accepts_at_a_turn);
  std::vector<base::Descriptor> strangers;
  for (int count = 0; count < 40; ++count) {
    strangers.push_back(connect_to(entrance.listener.port(), nobody));
    if (count % 5 == 0) own.push_back(connect_to(entrance.listener.port()));
  }
  EXPECT_EQ(entrance.turn().size(), WayIn::accepts_at_a_turn);
  EXPECT_GE(entrance.way_in.open_gates(), 1U);

  // The share has room for 3 beside the one let in: the others are reset, each to have one of
  // those let in told to go.
  EXPECT_TRUE(comes_true([&] { return count_ended(strangers) == 37; })) << count_ended(strangers);
  EXPECT_TRUE(comes_true([&] { return entrance.way_in.open_gates() == 0; }));
  EXPECT_EQ(count_ended(strangers), 37U);
  EXPECT_EQ(entrance.strangers.take_turned_away(), 37U);

  // Until the accepting thread has let them in, those handed on count against the share: a
  // stranger that comes meanwhile is reset.
  base::Descriptor meanwhile;
  const std::vector<Arrived> handed = entrance.let_in_handed([&] {
    if (meanwhile) return;
    const std::vector<base::Descriptor> more_own = entrance.own(WayIn::accepts_at_a_turn);
    meanwhile = connect_to(entrance.listener.port(), nobody);
    EXPECT_EQ(entrance.turn().size(), WayIn::accepts_at_a_turn);
    EXPECT_TRUE(comes_true([&] { return is_ended(meanwhile); }));
  });
  EXPECT_EQ(strangers_in(handed), 3U);
  EXPECT_EQ(handed.size() - strangers_in(handed), 8U);
  EXPECT_TRUE(comes_true([&] { return entrance.way_in.open_gates() == 0; }));
  EXPECT_EQ(entrance.strangers.take_turned_away(), 1U);
  EXPECT_TRUE(entrance.let_in_handed().empty());

  // Now that they are let in, the share is full, and the gates hand on no stranger more.
  EXPECT_EQ(entrance.strangers.held(), 4U);
  own = entrance.own(WayIn::accepts_at_a_turn);
  std::vector<base::Descriptor> later;
  for (int count = 0; count < 16; ++count)
    later.push_back(connect_to(entrance.listener.port(), nobody));
  EXPECT_EQ(entrance.turn().size(), WayIn::accepts_at_a_turn);
  EXPECT_TRUE(comes_true([&] { return count_ended(later) == later.size(); })) << count_ended(later);
  EXPECT_TRUE(comes_true([&] { return entrance.way_in.open_gates() == 0; }));
  EXPECT_EQ(entrance.strangers.take_turned_away(), 16U);
  EXPECT_EQ(strangers_in(entrance.let_in_handed()), 0U);
  EXPECT_EQ(count_ended(strangers), 37U);
}

TEST(WayIn, ABacklogOfConnectionsThatWentOpensGatesButOnOneCoreAndTheyCloseOnceItStaysEmpty) {
  // The gates that each may open: one a core beside the accepting thread's, and under a quota
  // beside the strangers' room's too.
  const std::vector<std::pair<Cores, size_t>> cases{
      {{.usable = 1, .is_quota = false}, 0}, {{.usable = 1, .is_quota = true}, 0},
      {{.usable = 2, .is_quota = false}, 1}, {{.usable = 2, .is_quota = true}, 0},
      {{.usable = 3, .is_quota = true}, 1},  {{.usable = 5, .is_quota = false}, 4},
  };
  if (!can_ask()) GTEST_SKIP() << "the kernel tells nothing of a connection's client";
  for (const auto& [cores, most] : cases) {
    Entrance entrance(cores);
    // A turn short of a full one opens none.
    for (size_t count = 1; count < WayIn::accepts_at_a_turn; ++count)
      connect_to(entrance.listener.port());
    EXPECT_EQ(entrance.turn().size(), WayIn::accepts_at_a_turn - 1);
    EXPECT_EQ(entrance.way_in.open_gates(), 0U) << cores.usable << cores.is_quota;
    for (int count = 0; count < 600; ++count) {
      base::Descriptor gone = connect_to(entrance.listener.port());
      if (count % 2 == 0) close_with_reset(std::move(gone)); // else closed as it goes
    }
    // Each full turn opens one more, up to the most.
    for (size_t turns = 0; entrance.turn().size() == WayIn::accepts_at_a_turn; ++turns) {
      EXPECT_EQ(entrance.way_in.open_gates(), std::min(turns + 1, most))
          << cores.usable << cores.is_quota;
      EXPECT_LE(gate_threads(), most) << cores.usable << cores.is_quota;
    }
    // The backlog is empty now, and stays so.
    EXPECT_TRUE(comes_true([&] { return entrance.way_in.open_gates() == 0; }))
        << cores.usable << cores.is_quota;
    EXPECT_TRUE(comes_true([&] { return gate_threads() == 0; })) << cores.usable << cores.is_quota;
    EXPECT_TRUE(entrance.let_in_handed().empty()) << cores.usable << cores.is_quota;
  }
}

/// The gates hand on while the accepting thread takes, as the server's loop does, and changes
/// its counts: every connection of the own account comes in once, and strangers no more than their
/// share. Under the thread sanitizer, this is where a count changed outside the hand-over's lock
/// shows.
TEST(WayIn, WhatTheGatesHandOnWhileTheAcceptingThreadTakesIsAllThereAndWithinTheShare) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may open a connection as another account";
  if (!can_ask()) GTEST_SKIP() << "the kernel tells nothing of a connection's client";
  Entrance entrance({.usable = 4, .is_quota = false});
  entrance.strangers.set_share(24);
  // Let in, and never gone: a third of the own account, the rest strangers. A full backlog opens
  // gates at the first turn, and more keep coming while the accepting thread takes.
  std::vector<base::Descriptor> own;
  std::vector<base::Descriptor> strangers;
  constexpr size_t own_count = 200;
  constexpr size_t waiting = 2 * WayIn::accepts_at_a_turn;
  const auto connect = [&](size_t count) {
    if (count % 3 == 0) {
      own.push_back(connect_to(entrance.listener.port()));
    } else {
      strangers.push_back(connect_to(entrance.listener.port(), nobody));
    }
  };
  for (size_t count = 0; count < waiting; ++count) connect(count);
  std::jthread flood([&] {
    for (size_t count = waiting; count < 3 * own_count; ++count) connect(count);
  });
  size_t own_in = 0;
  size_t own_handed = 0;
  size_t strangers_handed = 0;
  const base::Deadline deadline = base::Deadline::after(patience);
  while (own_in + own_handed < own_count && !deadline.expired()) {
    for (const Arrived& each : entrance.turn()) own_in += each.account == Account::own ? 1 : 0;
    const std::vector<Arrived> handed = entrance.let_in_handed();
    own_handed += handed.size() - strangers_in(handed);
    strangers_handed += strangers_in(handed);
    EXPECT_LE(entrance.strangers.held(), 24U);
    EXPECT_LE(handed.size(), WayIn::accepts_at_a_turn);
  }
  own_in += own_handed;
  EXPECT_EQ(own_in, own_count);
  // The gates were at work beside the accepting thread, strangers and own account alike.
  EXPECT_GT(own_handed, 0U);
  EXPECT_GT(strangers_handed, 0U);
}

/// A stranger handed on that the accepting thread does not let in, as when it resets it, gives its
/// place in the share back, and one let in holds it only until it closes: the next strangers are
/// handed on in their stead, and not turned away.
TEST(WayIn, AStrangerHandedOnHoldsItsPlaceOnlyUntilItIsResetOrHasClosed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may open a connection as another account";
  if (!can_ask()) GTEST_SKIP() << "the kernel tells nothing of a connection's client";
  Entrance entrance({.usable = 2, .is_quota = false});
  entrance.strangers.set_share(4);
  for (const bool lets_in : {false, true, false}) {
    const std::vector<base::Descriptor> own = entrance.own(WayIn::accepts_at_a_turn);
    std::vector<base::Descriptor> strangers;
    for (int count = 0; count < 4; ++count)
      strangers.push_back(connect_to(entrance.listener.port(), nobody));
    EXPECT_EQ(entrance.turn().size(), WayIn::accepts_at_a_turn);
    size_t handed = 0;
    EXPECT_TRUE(comes_true([&] {
      entrance.way_in.let_in_handed([&](Arrived arrived) {
        if (arrived.account != Account::other) return;
        ++handed;
        if (lets_in) entrance.strangers.let_in(std::move(arrived.place));
      });
      return handed == strangers.size();
    })) << lets_in
        << " " << handed;
    if (lets_in) {
      EXPECT_EQ(entrance.strangers.held(), strangers.size());
      for (size_t count = 0; count < strangers.size(); ++count) entrance.strangers.release();
    }
    // So that the next turn takes the own account's alone, as this one did.
    EXPECT_TRUE(comes_true([&] { return entrance.way_in.open_gates() == 0; }));
  }
  EXPECT_EQ(entrance.strangers.take_turned_away(), 0U);
}

/// However much room the share has, no more than a turn's worth of strangers wait for the
/// accepting thread: a gate resets those beyond, without one of those let in told to go.
TEST(WayIn, NoMoreThanATurnsWorthOfStrangersWaitToBeLetIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may open a connection as another account";
  if (!can_ask()) GTEST_SKIP() << "the kernel tells nothing of a connection's client";
  Entrance entrance({.usable = 2, .is_quota = false});
  entrance.strangers.set_share(100);
  const std::vector<base::Descriptor> own = entrance.own(WayIn::accepts_at_a_turn);
  std::vector<base::Descriptor> strangers;
  for (size_t count = 0; count < StrangersShare::most_handed + WayIn::accepts_at_a_gate; ++count)
    strangers.push_back(connect_to(entrance.listener.port(), nobody));
  EXPECT_EQ(entrance.turn().size(), WayIn::accepts_at_a_turn);
  EXPECT_TRUE(comes_true(
      [&] { return entrance.way_in.handed() + count_ended(strangers) == strangers.size(); }));
  EXPECT_EQ(entrance.way_in.handed(), StrangersShare::most_handed);
  EXPECT_EQ(count_ended(strangers), WayIn::accepts_at_a_gate);
  EXPECT_EQ(entrance.strangers.take_turned_away(), 0U);
}

/// The accepting thread held still while gates take from a backlog that keeps them all at work:
/// however many gates take at once, no more than the hand-over's bound wait for it.
TEST(WayIn, GatesHandOnNoMoreThanTheBoundWhileTheAcceptingThreadIsStill) {
  if (!can_ask()) GTEST_SKIP() << "the kernel tells nothing of a connection's client";
  // The clients and what the gates take hold more descriptors than an account's usual 1,024.
  constexpr rlim_t needed = 2048;
  struct RestoredLimit {
    rlimit limit{};
    ~RestoredLimit() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } before;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before.limit), 0);
  if (before.limit.rlim_max < needed) GTEST_SKIP() << "this account may open too few descriptors";
  rlimit raised = before.limit;
  raised.rlim_cur = std::max(raised.rlim_cur, needed);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  Entrance entrance({.usable = 9, .is_quota = false});
  const std::vector<base::Descriptor> own = entrance.own(1200);
  // Each full turn opens one more gate, and letting in what they hand on keeps them taking.
  for (size_t turns = 0; turns < 8; ++turns) {
    EXPECT_EQ(entrance.turn().size(), WayIn::accepts_at_a_turn);
    entrance.let_in_handed();
  }
  EXPECT_EQ(entrance.way_in.open_gates(), 8U);
  size_t most = 0;
  for (int still = 0; still < 4; ++still) {
    // Held still until the gates have filled the hand-over, watching it meanwhile.
    const base::Deadline deadline = base::Deadline::after(patience);
    while (entrance.way_in.handed() < WayIn::most_handed && !deadline.expired())
      most = std::max(most, entrance.way_in.handed());
    std::this_thread::sleep_for(20ms);
    most = std::max(most, entrance.way_in.handed());
    EXPECT_EQ(entrance.way_in.handed(), WayIn::most_handed);
    for (int turns = 0; turns < 2; ++turns) EXPECT_LE(entrance.let_in_handed().size(), 32U);
  }
  EXPECT_LE(most, WayIn::most_handed);
}

/// The way in as the server's loop waits for it: for its wake, or for the listener. It lets in
/// what is handed on, and counts the strangers turned away, by the gates or past a full share by
/// its own turns, until `is_done`; false when nothing woke it for a long while.
bool serve_as_the_loop(Entrance& entrance, size_t& own_in, size_t& turned_away,
                       const std::function<bool()>& is_done) {
  while (!is_done()) {
    std::array<pollfd, 2> watched{
        {{.fd = entrance.wake.descriptor(), .events = POLLIN, .revents = 0},
         {.fd = entrance.listener.descriptor(), .events = POLLIN, .revents = 0}}};
    if (::poll(watched.data(), watched.size(), base::Deadline::after(patience).poll_timeout()) <= 0)
      return false;
    if (watched[1].revents != 0) {
      const std::vector<Arrived> turn = entrance.turn();
      turned_away += strangers_in(turn);
      own_in += turn.size() - strangers_in(turn);
    }
    if (watched[0].revents != 0) {
      entrance.wake.clear();
      for (const Arrived& each : entrance.let_in_handed())
        own_in += each.account == Account::own ? 1 : 0;
    }
    turned_away += entrance.strangers.take_turned_away();
  }
  return true;
}

/// A gate wakes the accepting thread for what it hands on, and for a stranger turned away past the
/// share; the accepting thread, which takes a turn's worth at a time of what is handed on, wakes
/// itself for the rest. Nothing else may come to wake it: the backlog is empty by then.
TEST(WayIn, TheAcceptingThreadIsWokenForAllThatTheGatesHandOnAndTurnAway) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may open a connection as another account";
  if (!can_ask()) GTEST_SKIP() << "the kernel tells nothing of a connection's client";
  // A turn, and then the hand-over's bound of the own account's for one gate, more than a turn.
  {
    Entrance entrance({.usable = 2, .is_quota = false});
    const std::vector<base::Descriptor> own =
        entrance.own(WayIn::accepts_at_a_turn + WayIn::most_handed);
    EXPECT_EQ(entrance.turn().size(), WayIn::accepts_at_a_turn);
    EXPECT_TRUE(comes_true([&] { return entrance.way_in.handed() == WayIn::most_handed; }));
    size_t own_in = 0;
    size_t turned_away = 0;
    EXPECT_TRUE(serve_as_the_loop(entrance, own_in, turned_away, [&] {
      return own_in == WayIn::most_handed;
    })) << own_in;
  }
  // Strangers past a full share alone, and then the own account's among them.
  {
    Entrance entrance({.usable = 2, .is_quota = false});
    entrance.strangers.let_in({});
    std::vector<base::Descriptor> own = entrance.own(WayIn::accepts_at_a_turn);
    std::vector<base::Descriptor> strangers;
    for (size_t count = 0; count < WayIn::accepts_at_a_gate; ++count)
      strangers.push_back(connect_to(entrance.listener.port(), nobody));
    EXPECT_EQ(entrance.turn().size(), WayIn::accepts_at_a_turn);
    EXPECT_TRUE(comes_true([&] { return count_ended(strangers) == strangers.size(); }));
    size_t own_in = 0;
    size_t turned_away = 0;
    EXPECT_TRUE(serve_as_the_loop(entrance, own_in, turned_away, [&] {
      return turned_away == WayIn::accepts_at_a_gate;
    })) << turned_away;
    for (size_t count = 0; count < WayIn::accepts_at_a_gate; ++count) {
      if (count % 2 == 0) {
        strangers.push_back(connect_to(entrance.listener.port(), nobody));
      } else {
        own.push_back(connect_to(entrance.listener.port()));
      }
    }
    EXPECT_TRUE(serve_as_the_loop(entrance, own_in, turned_away,
                                  [&] {
                                    return own_in == WayIn::accepts_at_a_gate / 2 &&
                                           turned_away == WayIn::accepts_at_a_gate * 3 / 2;
                                  }))
        << own_in << " " << turned_away;
  }
}

/// The descriptor limit under which `free` more descriptors can be opened, and no more.
rlim_t limit_leaving(size_t free) {
  std::set<int> open;
  for (const auto& each : std::filesystem::directory_iterator("/proc/self/fd"))
    open.insert(std::stoi(each.path().filename().string()));
  int descriptor = 0;
  for (size_t left = free; left > 0; ++descriptor)
    if (!open.contains(descriptor)) --left;
  return static_cast<rlim_t>(descriptor);
}

/// A gate whose accept fails, as when descriptors run out, closes, and hands on what it took before
/// in that turn: the own account's connections are let in, not lost.
TEST(WayIn, AGateWhoseAcceptFailsHandsOnWhatItTookBefore) {
  if (!can_ask()) GTEST_SKIP() << "the kernel tells nothing of a connection's client";
  Entrance entrance({.usable = 2, .is_quota = false});
  const std::vector<base::Descriptor> own =
      entrance.own(WayIn::accepts_at_a_turn + WayIn::accepts_at_a_gate);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // Room for the turn, the gate's diagnostics socket and a few of the gate's turn of 8.
  rlimit lowered = before;
  lowered.rlim_cur = limit_leaving(WayIn::accepts_at_a_turn + 1 + 3);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const std::vector<Arrived> turn = entrance.turn();
  const bool has_closed = comes_true([&] { return entrance.way_in.open_gates() == 0; });
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(turn.size(), WayIn::accepts_at_a_turn);
  EXPECT_TRUE(has_closed);
  const size_t handed = entrance.way_in.handed();
  EXPECT_GE(handed, 1U);
  EXPECT_LT(handed, WayIn::accepts_at_a_gate);
  EXPECT_EQ(count_ended(own), 0U);
  EXPECT_EQ(entrance.let_in_handed().size(), handed);
}

/// A stranger's place counts once against the share, from when a gate asks for it until the
/// accepting thread lets its stranger in or it is given back, however it is moved meanwhile; and
/// those handed on with places find room as they are let in.
TEST(WayIn, AStrangersPlaceCountsOnceUntilItIsLetInOrGivenBack) {
  StrangersShare share;
  share.set_share(3);
  share.let_in({});
  StrangersShare::Asked first = share.ask_for_place();
  StrangersShare::Asked second = share.ask_for_place();
  ASSERT_TRUE(first.place && second.place);
  const StrangersShare::Asked past = share.ask_for_place();
  EXPECT_TRUE(!past.place && past.is_past_share && past.is_first_turned_away);
  EXPECT_EQ(share.handed(), 2U);
  // Each stranger handed on has room as it comes to be let in.
  EXPECT_FALSE(share.is_full());
  StrangersShare::Asked third;
  third.place = std::move(second.place);
  EXPECT_EQ(share.handed(), 2U);
  // One moved onto another place gives that one back.
  first.place = std::move(third.place);
  EXPECT_EQ(share.handed(), 1U);
  share.let_in(std::move(first.place));
  EXPECT_EQ(share.handed(), 0U);
  EXPECT_EQ(share.held(), 2U);
  EXPECT_FALSE(share.is_full());
  EXPECT_TRUE(share.ask_for_place().place);
  EXPECT_EQ(share.handed(), 0U);
  EXPECT_EQ(share.take_turned_away(), 1U);
}

/// What only the accepting thread may do ends the process, named, when another thread does it: the
/// way in's from the thread that made it, the share's from the first that let a stranger in.
TEST(WayIn, OnlyTheAcceptingThreadLetsInAndReleases) {
  // The child runs the test anew, rather than forking a process of several threads.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Entrance entrance({.usable = 1, .is_quota = false});
  entrance.strangers.let_in({});
  const auto elsewhere = [](const std::function<void()>& work) { std::thread(work).join(); };
  EXPECT_DEATH(elsewhere([&] { entrance.way_in.let_in_handed([](Arrived) {}); }),
               "WayIn::let_in_handed is called on a thread other than the one that owns it");
  EXPECT_DEATH(elsewhere([&] { entrance.strangers.release(); }),
               "StrangersShare::release is called on a thread other than the one that owns it");
  GTEST_FLAG_SET(death_test_style, style);
  entrance.strangers.release();
  EXPECT_EQ(entrance.strangers.held(), 0U);
}

} // namespace
} // namespace corvane::http
