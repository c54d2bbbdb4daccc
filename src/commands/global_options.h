#pragma once

#include "args/command.h"
#include "config/region.h"

#include <array>

namespace corvane::commands::global {

constexpr std::array<args::Choice, 2> region_choices{{
    {config::regions[0].code, config::regions[0].description},
    {config::regions[1].code, config::regions[1].description},
}};

constexpr std::array<args::Choice, 3> output_choices{{
    {"human", "Text for people"},
    {"json", "One versioned JSON envelope"},
    {"jsonl", "One JSON value a line, for results that are lists"},
}};

constexpr std::array<args::Choice, 3> color_choices{{
    {"auto", "Use color on a terminal"},
    {"always", "Always use color"},
    {"never", "Never use color"},
}};

constexpr args::Argument base_url{
    .name = "--base-url",
    .value_name = "URL",
    .help = "Origin of a self-hosted Corvane platform",
    .environment = "CORVANE_BASE_URL",
};

constexpr args::Argument region{
    .name = "--region",
    .value_name = "REGION",
    .help = "Hosted Corvane region",
    .choices = region_choices,
    .environment = "MARLWICK_CORVANE_REGION",
};

constexpr args::Argument organization{
    .name = "--org",
    .value_name = "ORG",
    .help = "Organization to use, or to create with `signup`",
};

constexpr args::Argument beta{
    .name = "--beta",
    .help = "Enable the commands that are still in beta",
    .environment = "CORVANE_CLI_BETA",
};

constexpr args::Argument output{
    .name = "--output",
    .value_name = "FORMAT",
    .help = "Output format; human unless given",
    .choices = output_choices,
};

constexpr args::Argument color{
    .name = "--color",
    .value_name = "WHEN",
    .help = "When to use color",
    .choices = color_choices,
    .default_value = "auto",
};

constexpr args::Argument no_input{
    .name = "--no-input",
    .help = "Never prompt; fail when a choice or confirmation is needed",
};

constexpr args::Argument yes{
    .name = "--yes",
    .help = "Approve a mutating action without asking",
};

constexpr args::Argument help{
    .name = "--help",
    .short_name = "-h",
    .help = "Show quick help; use `corvane help <command>` for examples",
    .immediate = true,
};

constexpr args::Argument version{
    .name = "--version",
    .short_name = "-V",
    .help = "Print the installed version",
    .immediate = true,
};

} // namespace corvane::commands::global
