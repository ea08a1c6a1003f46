/*
 * Console support shared by the command-line utilities: the banner and build
 * identification, the in-place progress displays, the size-argument parser and the yes/no
 * prompt. The displays and the prompt use standard output (and standard input), the size
 * parser reports on standard error, the banner writes to the stream it is given.
 *
 * Meant for a utility's main thread: the display state is process-wide and not locked.
 */
#ifndef ZARN_UTIL_H
#define ZARN_UTIL_H

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#include <zarn/export.h>

ZARN_BEGIN_DECLS

/*
 * Progress callback of the library's long steps: two caller words, the percentage (signed
 * so that "no news" can be reported as a negative value) and a context pointer.
 */
typedef void (*zarn_progress_callback_t)(uint32_t user1, uint32_t user2, int16_t percent,
                                         void *context);

/* The maker word printed in banners and messages. */
ZARN_EXPORT extern const char zarn_maker_word[];

/* Build identification: version, build number, release word and source revision. */
ZARN_EXPORT extern const char zarn_build_identification[];

/*
 * Writes "<maker> <utility_name> utility (<build identification>)\n" to the stream and
 * returns what the formatted write returned.
 */
ZARN_EXPORT int print_utility_banner(FILE *stream, const char *utility_name);

/* Writes the one-line ownership notice that follows the banner in every usage text. */
ZARN_EXPORT int print_copyright_line(FILE *stream);

/*
 * Sets the phase text shown by progress_bar_callback. Only the pointer is kept: the text
 * must stay valid while it is in use.
 */
ZARN_EXPORT void set_progress_message(const char *message);

/*
 * Draws the single progress line in place: erases the previous drawing with backspaces,
 * then "<message>: " (when message is not NULL), "[", one '=' per 5 %, blanks up to 20
 * cells, "] (nnn%)" and, below 100 %, a blank and the next spinner character. The caller
 * prints the final newline.
 */
ZARN_EXPORT void show_progress_bar(const char *message, uint16_t percent);

/*
 * Draws the multi-item progress line in place: " <spinner> ", "<message> - " (when message
 * is not NULL), then "<name>: nnn%" per item, separated by " | ". `names` is NULL-terminated
 * and `percents` holds one value per name.
 */
ZARN_EXPORT void show_spinner(const char *message, const char *const *names,
                              const uint16_t *percents);

/*
 * Draws the progress bar with the text of set_progress_message; the two caller words are
 * ignored. Negative percentages are ignored; 100 and more are drawn only after a value below
 * 100 was drawn, and exactly 100 then ends the line.
 */
ZARN_EXPORT void progress_bar_callback(uint32_t user1, uint32_t user2, int16_t percent);

/*
 * Parses the size argument `text` of option `-option`. `unit_list` holds the unit
 * characters the option accepts (from "BKMGTP%"), `unit_names` their NULL-terminated names
 * in the same order. A missing unit means bytes (unless `units_required`); K to P are powers
 * of 1000, or of 1024 with `base2`; '%' takes 1 to 100 when `is_percent` is given. The
 * outputs may each be NULL.
 * Returns 0 with the outputs filled, 2 for invalid input (after a message on standard
 * error; the outputs other than is_percent untouched), 1 for a listed unit without a
 * multiplier.
 */
ZARN_EXPORT int parse_size_argument(const char *text, char option, const char *unit_list,
                                    const char *const *unit_names, bool *is_percent,
                                    uint32_t *percent, uint64_t *bytes, bool base2,
                                    bool units_required, bool zero_allowed);

/*
 * Prints the preamble (once, when not NULL), then asks the prompt (default "Do you wish to
 * continue [y/n]? ") until a line starts with y/Y (true) or n/N (false). End of input
 * answers false. Only the first character of each line counts, however long the line.
 */
ZARN_EXPORT bool confirm_continue(const char *preamble, const char *prompt);

ZARN_END_DECLS

#endif
