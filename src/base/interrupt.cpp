#include "base/interrupt.h"

#include "base/error.h"

#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace corvane::base {

namespace {

// Blocking the signal and reading it would not do: libraries start threads that do not block it.
sem_t interrupts;

} // namespace

void catch_ctrl_c() {
  check_system_call(::sem_init(&interrupts, 0, 0));
  struct sigaction action{};
  action.sa_handler = [](int) { ::sem_post(&interrupts); };
  action.sa_flags = SA_RESTART;
  check_system_call(::sigaction(SIGINT, &action, nullptr));
}

void wait_for_ctrl_c() { check_system_call(TEMP_FAILURE_RETRY(::sem_wait(&interrupts))); }

} // namespace corvane::base
