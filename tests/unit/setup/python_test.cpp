#include "setup/python.h"

#include <gtest/gtest.h>

namespace corvane::setup {

TEST(Python, InterpretersAreKnownByName) {
  for (const char* name :
       {"python", "/opt/bin/python3.12", "python3.13t", "Python3.exe", "pypy3"}) {
    EXPECT_TRUE(is_python_interpreter(name)) << name;
  }
  for (const char* name : {"", "python3.", "python.3", "pythont", "python3-config", "ipython",
                           "pypy3.10", "python3/app.py"}) {
    EXPECT_FALSE(is_python_interpreter(name)) << name;
  }
}

TEST(Python, ShebangLinesAreReadAsEnvWould) {
  for (const char* text :
       {"#! /opt/bin/python3.12 -u\n", "#!/usr/bin/env python3\r\n", "#!/usr/bin/env -Spython3",
        "#!/bin/env -S python3 -u", "#!/bin/env --split-string=python3",
        "#!/bin/env -u PYTHONPATH A=1 python3"}) {
    EXPECT_TRUE(shebang_runs_python(text)) << text;
  }
  for (const char* text : {"#", "# python3", "#!/bin/sh python3", "#!/bin/env node python3",
                           "#!/bin/env -C python3", "#!/bin/env\npython3"}) {
    EXPECT_FALSE(shebang_runs_python(text)) << text;
  }
}

} // namespace corvane::setup
