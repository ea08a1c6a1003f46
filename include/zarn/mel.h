/*
 * The media event log kind ("kiv_mel", handle type id 16): a card's record of its media
 * events (ECC corrections, erase and program failures, retirements, ...) carried between
 * the card and an XML text.
 *
 * A log handle holds one log, read either from a card or from an XML text, and gives it as
 * XML text or writes it back into a card. Typical uses: save a card's log
 *   create, read_from_kiv, write_to_xml, zarn_destroy
 * and restore a saved one
 *   create, read_from_xml, write_to_kiv, zarn_destroy.
 *
 * Every function returns 0 or an error code, also set in the record. The operations answer
 * 1 ("Invalid handle.") for a handle that is not a log handle and for a device argument that
 * is not a device handle; the setters answer 20 for a handle of another kind.
 */
#ifndef ZARN_MEL_H
#define ZARN_MEL_H

#include <stdint.h>

#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>

ZARN_BEGIN_DECLS

/* A new, empty log handle in *out (destroy it with zarn_destroy). 36 for a null out;
 * 6 ("Out of memory.") with *out null. */
ZARN_EXPORT qim_error_code_t zarn_kiv_mel_create(zarn_handle_t **out, qim_error_t *err);

/* Replaces the content by a copy of `xml` (not parsed here). A null text stands for an empty
 * log: writing it to a card clears the card's log. 6 leaves the handle empty. */
ZARN_EXPORT qim_error_code_t zarn_kiv_mel_read_from_xml(zarn_handle_t *mel, const char *xml,
                                                        qim_error_t *err);

/* Replaces the content by the card's binary log. The device handle is opened and left open
 * (close or destroy it yourself). The open's failure, or the failed fetch's errno mapped. */
ZARN_EXPORT qim_error_code_t zarn_kiv_mel_read_from_kiv(zarn_handle_t *mel, zarn_handle_t *kiv,
                                                        qim_error_t *err);

/* The log as XML text in *out, owned by the log handle until its next read or destruction.
 * A text read with zarn_kiv_mel_read_from_xml comes back unchanged; a card's log is
 * converted once (indented with pretty_print). 36 ("Invalid input.") with *out null when
 * nothing is held, when the card's log does not convert, or for a null out. */
ZARN_EXPORT qim_error_code_t zarn_kiv_mel_write_to_xml(zarn_handle_t *mel, char **out,
                                                       qim_error_t *err);

/* Replaces the card's log by the events of the held XML text, under the card's channel lock.
 * 36 without XML content or for a text that does not parse; 63 when the log was saved from
 * another card or a card of other geometry (unless ignore_incompatibility); 64 when an event
 * cannot be played back (found before the card's log is touched) or the driver refuses an
 * event or the persist request; 9 or 10 when the channel cannot be opened or locked. After a
 * 64 from the driver the card's log may be cleared and partly refilled. */
ZARN_EXPORT qim_error_code_t zarn_kiv_mel_write_to_kiv(zarn_handle_t *mel, zarn_handle_t *kiv,
                                                       qim_error_t *err);

/* The options (restricted: 17 unless the library was started with its access code), each
 * stored as 0 or 1:
 *   ignore_incompatibility (0)  write to a card without checking that the log fits it
 *   persist_to_device (1)       end the write by having the driver persist the log
 *   pretty_print (0)            indent the XML by four spaces, one element per line */
ZARN_EXPORT qim_error_code_t zarn_kiv_mel_set_ignore_incompatibility(zarn_handle_t *mel,
                                                                     uint8_t value,
                                                                     qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_kiv_mel_set_persist_to_device(zarn_handle_t *mel, uint8_t value,
                                                                qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_kiv_mel_set_pretty_print(zarn_handle_t *mel, uint8_t value,
                                                           qim_error_t *err);

ZARN_END_DECLS

#endif
