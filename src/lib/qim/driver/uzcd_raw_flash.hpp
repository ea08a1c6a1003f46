// Raw flash commands on a device's command channel: erasing an erase block and writing pages
// below the block device, with the two geometry queries they need. Every command goes out as
// 'h'2 and leaves the driver's 60-byte result area in the channel's `result`, whether it
// succeeded or not. The caller holds the channel lock for the whole run of commands.
//
// Request results are 0, or -1 with errno, as the request frame answers them; nothing here
// retries or prints.
#pragma once

#include <cstdint>

#include "qim/driver/uzcd.hpp"

// Answered by uzcd_raw_pages_in_block when the driver gave no count.
inline constexpr uint16_t uzcd_raw_no_pages = 0xFFFF;
// Answered by uzcd_raw_page_length when the driver gave no length.
inline constexpr uint32_t uzcd_raw_no_length = 0xFFFFFFFFu;

// Pages of `block`, or uzcd_raw_no_pages when the request fails.
uint16_t uzcd_raw_pages_in_block(uzcd_channel *channel, uint16_t block);

// Where page `page` of `block` lies and how long its writes are: issues 'h'129 and stores the
// answers through the pointers that are not null, also when the request failed (an answer
// the driver did not give stays uzcd_raw_no_address).
int uzcd_raw_page_query(uzcd_channel *channel, uint16_t block, uint16_t page,
                        uint32_t *page_address, uint32_t *length);

// The write length of a page, uzcd_raw_no_length when the driver gave none.
uint32_t uzcd_raw_page_length(uzcd_channel *channel, uint16_t block, uint16_t page);

// Erases one erase block.
int uzcd_raw_erase_block(uzcd_channel *channel, uint16_t block);

// Writes `length` bytes of `data` to a page, at the address the page query answers (the
// write still goes out when the query fails). -1 with EINVAL for a null channel, for data
// missing while length is not 0, and for a length of uzcd_raw_no_length, which is the
// driver's "no answer" and never a size; ENOMEM itself (errno set too) when the command
// buffer cannot be allocated.
int uzcd_raw_write_pages(uzcd_channel *channel, uint16_t block, uint16_t page, const void *data,
                         uint32_t length, uint32_t value);
// uzcd_raw_write_pages with value 0.
int uzcd_raw_write_page(uzcd_channel *channel, uint16_t block, uint16_t page, const void *data,
                        uint32_t length);
