/*
 * How a host, cluster or storage handle owns its platform object (the back end that finds
 * and describes the operating-system object behind the handle).
 *
 * The handle keeps the platform pointer and a platform_ref record {count, object}. A new
 * handle holds no object and a record {1, null}. Adopting an object replaces the record by a
 * fresh one {1, object}; the last release deletes the object through its virtual destructor
 * and frees the record. Every object a handle adopts is newly created by a factory hook and
 * held by no other handle (a copy of a handle gets a new object made from the source's), so
 * the count stays 1 in practice; it is atomic all the same, so that a back end may share a
 * record one day without a data race.
 */
#ifndef ZARN_PLATFORM_PLATFORM_REF_HPP
#define ZARN_PLATFORM_PLATFORM_REF_HPP

#include <atomic>
#include <memory>

namespace zarn {

template <typename Platform>
struct platform_ref {
    std::atomic<int> count;
    Platform *object;
};

template <typename Platform>
class platform_link {
  public:
    platform_link() : ref_(new platform_ref<Platform>{1, nullptr}) {}
    ~platform_link() { release(); }
    platform_link(const platform_link &) = delete;
    platform_link &operator=(const platform_link &) = delete;

    // The adopted object, or null while the handle has none.
    Platform *get() const { return platform_; }

    // Takes ownership of a newly created object. When the new record cannot be allocated the
    // object is deleted with `object` and std::bad_alloc leaves; the old object stays.
    void adopt(std::unique_ptr<Platform> object) {
        if (object.get() == platform_) {
            object.release();  // already ours
            return;
        }
        auto *fresh = new platform_ref<Platform>{1, object.get()};
        release();
        platform_ = object.release();
        ref_ = fresh;
    }

  private:
    void release() noexcept {
        if (ref_ != nullptr && ref_->count.fetch_sub(1) == 1) {
            delete ref_->object;
            delete ref_;
        }
        ref_ = nullptr;
        platform_ = nullptr;
    }

    Platform *platform_ = nullptr;
    platform_ref<Platform> *ref_;
};

}  // namespace zarn

#endif
