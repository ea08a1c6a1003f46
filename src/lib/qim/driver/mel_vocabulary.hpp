// The words of the media event log's XML form: every element name, attribute name and event
// or action type text comes from this one table, so the writer and the reader cannot drift
// apart. Some words are kept for the form's completeness and used by no path.
#pragma once

#include <cstdint>

// Expands one list of name and text pairs twice, first into the enumerators of an enum and then
// into an array of strings, so a word's enumerator value is its index in the array. The lookup
// function turns a word into its text by that index alone, with no search. Adding, removing or
// moving a pair changes both expansions together. The texts need not be unique: fpga_timestamp and
// timestamp both give "timestamp", so a text alone does not identify its word.
#define MEL_VOCABULARY(X)                               \
    X(media_event_log, "media_event_log")               \
    X(serial, "serial")                                 \
    X(version, "version")                               \
    X(pads, "pads")                                     \
    X(planes, "planes")                                 \
    X(banks, "banks")                                   \
    X(blocks, "blocks")                                 \
    X(program_time, "program-time")                     \
    X(event, "event")                                   \
    X(action, "action")                                 \
    X(type, "type")                                     \
    X(leb, "leb")                                       \
    X(peb, "peb")                                       \
    X(count, "count")                                   \
    X(chip, "chip")                                     \
    X(reason, "reason")                                 \
    X(tool, "tool")                                     \
    X(pad, "pad")                                       \
    X(bank, "bank")                                     \
    X(slice, "slice")                                   \
    X(replaced_peb, "replaced_peb")                     \
    X(replacement_peb, "replacement_peb")               \
    X(replacement_leb, "replacement_leb")               \
    X(fpga_timestamp, "timestamp")                      \
    X(sbeu_count, "SBEU_count")                         \
    X(sbeu_fatal_count, "SBEU_fatal_count")             \
    X(mbeu_count, "MBEU_count")                         \
    X(ecc_correction, "ecc correction")                 \
    X(erase_failure, "erase failure")                   \
    X(program_failure, "program failure")               \
    X(user_failure, "user failure")                     \
    X(explicit_retirement, "explicit retirement")       \
    X(resuscitation, "resuscitation")                   \
    X(initialization_failure, "initialization failure") \
    X(fpga_upset, "FPGA upset")                         \
    X(replace, "replace")                               \
    X(remove, "remove")                                 \
    X(quarantine, "quarantine")                         \
    X(resuscitate, "resuscitate")                       \
    X(retire_chips, "retire_chips")                     \
    X(erase_count, "erase_count")                       \
    X(written_bytes, "written_bytes")                   \
    X(timestamp, "timestamp")                           \
    X(injected, "injected")                             \
    X(correction, "correction")                         \
    X(failure, "failure")                               \
    X(part, "part")                                     \
    X(unknown, "unknown")

// Values count up from 0 in list order: media_event_log is 0, serial 1, unknown 47. They shift
// when a pair is inserted before them, so they are not fit for storing outside the program. The
// uint8_t base leaves room for 256 words.
enum class mel_word : uint8_t {
#define MEL_WORD_ENUMERATOR(name, text) name,
    MEL_VOCABULARY(MEL_WORD_ENUMERATOR)
#undef MEL_WORD_ENUMERATOR
};

// Being inline, the array is one object shared by every source file that includes it.
inline constexpr const char *mel_vocabulary[] = {
#define MEL_WORD_TEXT(name, text) text,
    MEL_VOCABULARY(MEL_WORD_TEXT)
#undef MEL_WORD_TEXT
};
// Adding or removing a pair stops the build until this count is changed too; reordering pairs
// passes unnoticed.
static_assert(sizeof mel_vocabulary / sizeof mel_vocabulary[0] == 48);

// The index is not checked, so the argument must be a declared enumerator. The returned literal
// lives as long as the program and must not be freed.
constexpr const char *mel_text(mel_word word) {
    return mel_vocabulary[static_cast<uint8_t>(word)];
}
