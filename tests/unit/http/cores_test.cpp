#include "http/cores.h"

#include "support.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <map>
#include <thread>
#include <vector>

namespace corvane::http {
namespace {

constexpr char v2_mount[] =
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
constexpr char v1_mounts[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "31 25 0:27 / /sys/fs/cgroup/memory rw shared:9 - cgroup cgroup rw,memory\n"
    "32 25 0:28 / /sys/fs/cgroup/cpu,cpuacct rw shared:10 - cgroup cgroup rw,cpu,cpuacct\n";

/// A /proc/self and control groups' files under a scratch directory.
std::optional<double> quota_of(std::string_view groups, std::string_view mounts,
                               const std::map<std::string, std::string>& files) {
  const test_support::ScratchDirectory root;
  std::filesystem::create_directories(root / "proc/self");
  root.write("proc/self/cgroup", groups);
  root.write("proc/self/mountinfo", mounts);
  for (const auto& [path, bytes] : files) {
    std::filesystem::create_directories(std::filesystem::path(root / path).parent_path());
    if (bytes == "<directory>") {
      std::filesystem::create_directories(root / path);
    } else {
      root.write(path, bytes);
    }
  }
  return cores_of_quota(root.path());
}

TEST(Cores, AQuotaOfTheProcesssGroupsLimitsTheCores) {
  const std::string v1_group = "4:memory:/a\n3:cpu,cpuacct:/a/b\n1:name=systemd:/a\n";
  const std::string v1 = "sys/fs/cgroup/cpu,cpuacct";
  const auto v1_quota = [&](const std::string& at, std::string_view quota,
                            std::string_view period = "100000\n") {
    return std::map<std::string, std::string>{
        {v1 + at + "/cpu.cfs_quota_us", std::string(quota)},
        {v1 + at + "/cpu.cfs_period_us", std::string(period)}};
  };
  struct Case {
    std::string name;
    std::string groups;
    std::string mounts;
    std::map<std::string, std::string> files;
    std::optional<double> cores;
  };
  const std::vector<Case> cases{
      {"v2",
       "0::/user.slice/run\n",
       v2_mount,
       {{"sys/fs/cgroup/user.slice/run/cpu.max", "200000 100000\n"}},
       2},
      {"v2 of a core and a half",
       "0::/run\n",
       v2_mount,
       {{"sys/fs/cgroup/run/cpu.max", "150000 100000\n"}},
       1.5},
      {"v2 of a part of a core",
       "0::/run\n",
       v2_mount,
       {{"sys/fs/cgroup/run/cpu.max", "1000 100000\n"}},
       0.01},
      {"v2 without a quota",
       "0::/run\n",
       v2_mount,
       {{"sys/fs/cgroup/run/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"v2 nested, the parent's smaller",
       "0::/a/b/c\n",
       v2_mount,
       {{"sys/fs/cgroup/a/b/c/cpu.max", "400000 100000\n"},
        {"sys/fs/cgroup/a/b/cpu.max", "max 100000\n"},
        {"sys/fs/cgroup/a/cpu.max", "300000 100000\n"}},
       3},
      {"v2 nested, the child's smaller",
       "0::/a/b\n",
       v2_mount,
       {{"sys/fs/cgroup/a/b/cpu.max", "100000 100000\n"},
        {"sys/fs/cgroup/a/cpu.max", "300000 100000\n"}},
       1},
      {"v2 of a mount that is not the hierarchy's root",
       "0::/pod/run\n",
       "30 23 0:26 /pod /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       {{"sys/fs/cgroup/run/cpu.max", "200000 100000\n"},
        {"sys/fs/cgroup/cpu.max", "500000 100000\n"}},
       2},
      {"v2, a group outside what is mounted",
       "0::/elsewhere\n",
       "30 23 0:26 /pod /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       {{"sys/fs/cgroup/cpu.max", "200000 100000\n"}},
       std::nullopt},
      {"v1", v1_group, v1_mounts, v1_quota("/a/b", "200000\n"), 2},
      {"v1 with a period of its own", v1_group, v1_mounts, v1_quota("/a/b", "250000\n", "50000\n"),
       5},
      {"v1 without a quota", v1_group, v1_mounts, v1_quota("/a/b", "-1\n"), std::nullopt},
      {"v1 nested", v1_group, v1_mounts,
       [&] {
         auto files = v1_quota("/a/b", "-1\n");
         files.merge(v1_quota("/a", "300000\n"));
         files.merge(v1_quota("", "700000\n"));
         return files;
       }(),
       3},
      {"v1 in a path with a space",
       "3:cpu,cpuacct:/a\n",
       "32 25 0:28 / /sys/fs/cgroup/c\\040pu rw - cgroup cgroup rw,cpu\n",
       {{"sys/fs/cgroup/c pu/a/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/c pu/a/cpu.cfs_period_us", "100000\n"}},
       1},
      {"v1 of a mount without cpu",
       "4:memory:/a\n",
       v1_mounts,
       {{"sys/fs/cgroup/memory/a/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/memory/a/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"v1 and v2 beside each other, the smaller", v1_group + "0::/u\n",
       std::string(v1_mounts) + "33 25 0:29 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n",
       [&] {
         auto files = v1_quota("/a/b", "400000\n");
         files["sys/fs/cgroup/unified/u/cpu.max"] = "300000 100000\n";
         return files;
       }(),
       3},
      {"unreadable quota files limit nothing",
       "0::/a/b\n",
       v2_mount,
       {{"sys/fs/cgroup/a/b/cpu.max", "<directory>"}, {"sys/fs/cgroup/a/cpu.max", "lots 100000\n"}},
       std::nullopt},
      {"a v1 quota without its period",
       v1_group,
       v1_mounts,
       {{v1 + "/a/b/cpu.cfs_quota_us", "200000\n"}},
       std::nullopt},
      {"no control groups", "", "", {}, std::nullopt},
      {"garbled lines", "nonsense\n0:\n::\n", "nonsense - cgroup2\n", {}, std::nullopt},
  };
  for (const Case& each : cases)
    EXPECT_EQ(quota_of(each.groups, each.mounts, each.files), each.cores) << each.name;
}

// A quota limits the gates only where it is below the affinity, and then to its whole cores: a
// core and a half keeps one thread busy, not two.
TEST(Cores, TheFewerOfTheAffinityAndTheQuotasWholeCoresAreUsable) {
  struct Case {
    size_t affinity;
    std::optional<double> quota;
    Cores cores;
  };
  const std::vector<Case> cases{
      {4, std::nullopt, {.usable = 4, .is_quota = false}},
      {4, 2.0, {.usable = 2, .is_quota = true}},
      {4, 4.0, {.usable = 4, .is_quota = false}},
      {4, 6.0, {.usable = 4, .is_quota = false}},
      {2, 1.5, {.usable = 1, .is_quota = true}},
      {4, 2.5, {.usable = 2, .is_quota = true}},
      {8, 0.01, {.usable = 1, .is_quota = true}},
      {0, std::nullopt, {.usable = 1, .is_quota = false}},
  };
  for (const auto& [affinity, quota, expected] : cases) {
    const Cores cores = cores_of(affinity, quota);
    EXPECT_EQ(cores.usable, expected.usable) << affinity << " " << quota.value_or(-1);
    EXPECT_EQ(cores.is_quota, expected.is_quota) << affinity << " " << quota.value_or(-1);
  }
}

/// The affinity that taskset or a cpuset gives limits the cores, whatever the machine has. A thread
/// of the test's own, whose affinity is the process's as `usable_cores` asks it, so that the test's
/// other threads keep theirs.
TEST(Cores, TheAffinityLimitsTheUsableCores) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  for (const size_t count : {size_t{1}, size_t{2}}) {
    if (cpus.size() < count) continue;
    Cores cores;
    std::thread([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (size_t index = 0; index < count; ++index) CPU_SET(cpus[index], &some);
      if (::sched_setaffinity(0, sizeof some, &some) == 0) cores = usable_cores();
    }).join();
    const Cores expected = cores_of(count, cores_of_quota());
    EXPECT_EQ(cores.usable, expected.usable) << count;
    EXPECT_EQ(cores.is_quota, expected.is_quota) << count;
  }
}

} // namespace
} // namespace corvane::http
