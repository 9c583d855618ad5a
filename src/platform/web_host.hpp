#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/desktop.hpp"
#include "platform/error.hpp"
#include "platform/page_scripts.hpp"

namespace quorvane {

// What a page-callable function gives back: a JSON value that resolves the page's promise (null
// for none), or an error whose message rejects it.
using PageResult = std::expected<nlohmann::ordered_json, Error>;

// A page-callable function. It receives the call's arguments as a JSON array and decodes them
// itself, so that a wrong count or type becomes a rejection. It may wait (for the helper): the
// host runs it where that holds up no window.
using PageFunction = std::function<PageResult(const nlohmann::json& args)>;

// The main window with its page. Functions are bound and the page is loaded on the window thread
// before run(); after that only queueScript, dispatch and close may be called from other threads.
class WebHost : public PageScriptSink {
  public:
    // Makes `name` a global function of the page that returns a promise. Calls are served one at
    // a time, in the order the page made them; the Windows host runs them on a worker of its own,
    // never on the window thread.
    virtual void bind(const std::string& name, PageFunction function) = 0;

    // Shows `html` as the window's content.
    virtual void setHtml(std::string html) = 0;

    // Queues a script to run in the page on the window thread; returns at once. Scripts run in
    // the order they were queued; one naming a function the page lacks does nothing.
    void queueScript(std::string script) override = 0;

    // Queues work onto the window thread; returns at once.
    virtual void dispatch(std::function<void()> work) = 0;

    // The size below which the user cannot shrink the window.
    virtual void setMinSize(WindowSize size) = 0;

    // The message loop: returns when the window has been closed (or close() was called).
    virtual void run() = 0;

    // Ends run() from any thread, as if the user had closed the window.
    virtual void close() = 0;

    // Takes the window down; nothing queued afterwards runs.
    virtual void destroy() = 0;
};

// How the main window is made.
struct WebHostOptions {
    std::string title;
    WindowSize size;
    // The browser's profile folder (UTF-8); hosts without a browser of their own ignore it.
    std::string dataFolder;
    // Told, as a line for the program's log, what befell the browser control while the window
    // was open (a failed browser process, a link that would not open); may be empty. Called on
    // the window thread.
    std::function<void(const std::string&)> log;
    // Windows is ending the session (sign-out, shut-down, an update's restart): called on the
    // window thread, and the process may be ended as soon as it returns. May be empty.
    std::function<void()> endingSession;
};

// Creates the window with its browser control; an error takes the "no browser control" way out.
// A null window without an error: the user closed the window before its browser control was
// ready, and the program ends as after any close, quietly.
using WebHostFactory =
    std::function<std::expected<std::shared_ptr<WebHost>, Error>(const WebHostOptions&)>;

}  // namespace quorvane
