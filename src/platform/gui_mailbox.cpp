#include "platform/gui_mailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace korvane {

GuiWakeup::GuiWakeup(std::function<void()> on_wake) {
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("cannot create the worker's wake-up descriptor");
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                     [fd = fd_, on_wake = std::move(on_wake)] {
                         // Reset the count first: a post after this wakes us again.
                         eventfd_t count = 0;
                         (void)eventfd_read(fd, &count);
                         on_wake();
                     });
}

GuiWakeup::~GuiWakeup() {
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

void GuiWakeup::wake() {
    // The count only saturates after 2^64 - 2 wakes; a full counter would
    // still leave the descriptor readable, which is all that matters.
    while (eventfd_write(fd_, 1) != 0 && errno == EINTR) {
    }
}

}  // namespace korvane
