#pragma once

// The preprocessor machinery behind JSON_RECORD.

#define JSON_BINDING(name, key) name##_binding
#define JSON_FIELD(name, key) ::corvane::json::detail::field(key, json_record.name)

// Calls `macro(name, key)` for an entry that is `name` or `(name, "key")`. JSON_DETECT_PAIR expands
// only before parentheses, and then pushes JSON_CALL_PAIR into the second place.
#define JSON_CALL(macro, entry) JSON_SECOND(JSON_DETECT_PAIR entry, JSON_CALL_NAME, )(macro, entry)
#define JSON_DETECT_PAIR(...) , JSON_CALL_PAIR
#define JSON_SECOND(...) JSON_SECOND_OF(__VA_ARGS__)
#define JSON_SECOND_OF(first, second, ...) second
#define JSON_CALL_NAME(macro, name) macro(name, #name)
#define JSON_CALL_PAIR(macro, pair) macro pair

// A macro cannot call itself, so each step leaves the next one deferred, and JSON_RESCAN has the
// result scanned often enough for 64 entries.
#define JSON_FOR_EACH(macro, ...) JSON_RESCAN(JSON_STEP(macro, __VA_ARGS__))
#define JSON_STEP(macro, entry, ...)                                                               \
  JSON_CALL(macro, entry) __VA_OPT__(, JSON_NEXT_STEP JSON_PARENTHESES(macro, __VA_ARGS__))
#define JSON_NEXT_STEP() JSON_STEP
#define JSON_PARENTHESES ()
#define JSON_RESCAN(...) JSON_RESCAN_16(JSON_RESCAN_16(JSON_RESCAN_16(JSON_RESCAN_16(__VA_ARGS__))))
#define JSON_RESCAN_16(...) JSON_RESCAN_4(JSON_RESCAN_4(JSON_RESCAN_4(JSON_RESCAN_4(__VA_ARGS__))))
#define JSON_RESCAN_4(...) JSON_RESCAN_1(JSON_RESCAN_1(JSON_RESCAN_1(JSON_RESCAN_1(__VA_ARGS__))))
#define JSON_RESCAN_1(...) __VA_ARGS__
