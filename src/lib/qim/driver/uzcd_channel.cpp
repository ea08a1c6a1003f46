// The channel object: a device's command channel, opened with its channel information.
#include <cerrno>
#include <new>

#include "qim/driver/uzcd.hpp"
#include "qim/driver/uzcd_requests.hpp"

// Ties a channel index to an open node in a heap object and sends the channel's lock and unlock
// requests through one shared helper. Opening raises the node's user count and closing lowers it.
// While that count is above zero uzcd_close_r refuses with EBUSY, so channels must be closed
// before their node.
uzcd_channel *uzcd_channel_open(uzcd_device *node, uint32_t index) {
    if (node == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    auto *channel = new (std::nothrow) uzcd_channel{};
    if (channel == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    channel->device = node;
    channel->index = index;
    ++node->users;

    uzcd_channel_info_record record{};
    if (uzcd_channel_info(node->fd, index, &record) < 0) {
        // Saved first because the cleanup may change errno, and the caller is to see the request's
        // failure. The count is taken back too, or the node could never be closed.
        const int saved = errno;
        --node->users;
        delete channel;
        errno = saved;
        return nullptr;
    }
    channel->info = record.geometry;
    return channel;
}

int uzcd_channel_close(uzcd_channel *channel) {
    if (channel == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Must come before the delete, since the node is reached through the channel.
    --channel->device->users;
    delete channel;
    return 0;
}

namespace {

int channel_word_request(uzcd_channel *channel, uint32_t code) {
    if (channel == nullptr) {
        errno = EINVAL;
        return -1;
    }
    uzcd_word_record word{channel->index};
    return uzcd_request(channel->device->fd, code, &word);
}

}  // namespace

int uzcd_channel_lock(uzcd_channel *channel) {
    return channel_word_request(channel, uzcd_code::channel_lock);
}

int uzcd_channel_unlock(uzcd_channel *channel) {
    return channel_word_request(channel, uzcd_code::channel_unlock);
}
