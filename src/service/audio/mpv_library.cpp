// The player's libmpv is loaded when the first player is made, not with the program:
// libmpv brings some two hundred libraries (its decoders and outputs), and loading and
// binding them at start-up cost more than drawing the first window. The functions below
// are the ones the player calls, with libmpv's own signatures; each forwards to libmpv,
// loaded once, on whatever thread calls first.
#include "audio_logging.h"

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <array>
#include <mutex>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

struct Mpv
{
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&::mpv_set_option_string) setOptionString = nullptr;
    decltype(&::mpv_set_property_async) setPropertyAsync = nullptr;
    decltype(&::mpv_command_async) commandAsync = nullptr;
    decltype(&::mpv_observe_property) observeProperty = nullptr;
    decltype(&::mpv_request_log_messages) requestLogMessages = nullptr;
    decltype(&::mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&::mpv_wait_event) waitEvent = nullptr;
    decltype(&::mpv_error_string) errorString = nullptr;
    decltype(&::mpv_stream_cb_add_ro) streamCbAddRo = nullptr;
    bool loaded = false;
};

#if defined(Q_OS_WIN)
constexpr std::array kNames{"libmpv-2.dll", "mpv-2.dll", "mpv-1.dll"};
void *openLibrary(const char *name) { return reinterpret_cast<void *>(LoadLibraryA(name)); }
void *symbol(void *library, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}
#else
constexpr std::array kNames{"libmpv.so.2", "libmpv.so.1", "libmpv.2.dylib", "libmpv.dylib"};
// Local: its decoders' symbols stay out of the program's lookup scope.
void *openLibrary(const char *name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }
void *symbol(void *library, const char *name) { return dlsym(library, name); }
#endif

template<typename Function>
bool resolve(void *library, Function &function, const char *name)
{
    function = reinterpret_cast<Function>(symbol(library, name));
    return function != nullptr;
}

Mpv load()
{
    Mpv mpv;
    void *library = nullptr;
    for (const char *name : kNames) {
        if ((library = openLibrary(name)))
            break;
    }
    if (!library) {
        qCCritical(lcPlayer) << "libmpv could not be loaded; audiobooks cannot be played";
        return mpv;
    }
    // Kept for the life of the process: players close on threads of their own.
    mpv.loaded = resolve(library, mpv.create, "mpv_create") && resolve(library, mpv.initialize, "mpv_initialize")
        && resolve(library, mpv.terminateDestroy, "mpv_terminate_destroy")
        && resolve(library, mpv.setOptionString, "mpv_set_option_string")
        && resolve(library, mpv.setPropertyAsync, "mpv_set_property_async")
        && resolve(library, mpv.commandAsync, "mpv_command_async")
        && resolve(library, mpv.observeProperty, "mpv_observe_property")
        && resolve(library, mpv.requestLogMessages, "mpv_request_log_messages")
        && resolve(library, mpv.setWakeupCallback, "mpv_set_wakeup_callback")
        && resolve(library, mpv.waitEvent, "mpv_wait_event") && resolve(library, mpv.errorString, "mpv_error_string")
        && resolve(library, mpv.streamCbAddRo, "mpv_stream_cb_add_ro");
    if (!mpv.loaded)
        qCCritical(lcPlayer) << "The libmpv found lacks a function the player needs; audiobooks cannot be played";
    return mpv;
}

const Mpv &mpv()
{
    static const Mpv loaded = load(); // thread-safe, once
    return loaded;
}

} // namespace

// Every other function is only called with a handle mpv_create() gave, so it exists
// whenever they are.
extern "C" {

mpv_handle *mpv_create(void)
{
    return mpv().loaded ? mpv().create() : nullptr;
}

int mpv_initialize(mpv_handle *ctx)
{
    return mpv().initialize(ctx);
}

void mpv_terminate_destroy(mpv_handle *ctx)
{
    mpv().terminateDestroy(ctx);
}

int mpv_set_option_string(mpv_handle *ctx, const char *name, const char *data)
{
    return mpv().setOptionString(ctx, name, data);
}

int mpv_set_property_async(mpv_handle *ctx, uint64_t reply_userdata, const char *name, mpv_format format, void *data)
{
    return mpv().setPropertyAsync(ctx, reply_userdata, name, format, data);
}

int mpv_command_async(mpv_handle *ctx, uint64_t reply_userdata, const char **args)
{
    return mpv().commandAsync(ctx, reply_userdata, args);
}

int mpv_observe_property(mpv_handle *mpv_, uint64_t reply_userdata, const char *name, mpv_format format)
{
    return mpv().observeProperty(mpv_, reply_userdata, name, format);
}

int mpv_request_log_messages(mpv_handle *ctx, const char *min_level)
{
    return mpv().requestLogMessages(ctx, min_level);
}

void mpv_set_wakeup_callback(mpv_handle *ctx, void (*cb)(void *d), void *d)
{
    mpv().setWakeupCallback(ctx, cb, d);
}

mpv_event *mpv_wait_event(mpv_handle *ctx, double timeout)
{
    return mpv().waitEvent(ctx, timeout);
}

const char *mpv_error_string(int error)
{
    return mpv().loaded ? mpv().errorString(error) : "libmpv is not loaded";
}

int mpv_stream_cb_add_ro(mpv_handle *ctx, const char *protocol, void *user_data, mpv_stream_cb_open_ro_fn open_fn)
{
    return mpv().streamCbAddRo(ctx, protocol, user_data, open_fn);
}

} // extern "C"
