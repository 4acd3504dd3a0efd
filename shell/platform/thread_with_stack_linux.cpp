/*
 * Runs a callable on a pthread made with a chosen stack size and joins it before returning,
 * turning each pthread error into a std::error_code.
 */
#include "shell/platform/thread_with_stack.h"

#include <pthread.h>

namespace qv::shell::platform {
namespace {

void* thread_body(void* body) {
    (*static_cast<std::function<void()>*>(body))();
    return nullptr;
}

}  // namespace

std::error_code run_on_thread_with_stack(std::size_t stack_size, std::function<void()> body) {
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0) return {error, std::system_category()};
    int error = pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t id{};
    // The thread gets a pointer to `body` in this frame; the join below keeps it alive until the
    // thread ends.
    if (error == 0) error = pthread_create(&id, &attributes, thread_body, &body);
    pthread_attr_destroy(&attributes);
    if (error != 0) return {error, std::system_category()};
    pthread_join(id, nullptr);
    return {};
}

}  // namespace qv::shell::platform
