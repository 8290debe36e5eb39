// GTK 3 + WebKitGTK 4.1 backend of the window shell.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/config.hpp"
#include "setup/config_files.hpp"
#include "shell/assets.hpp"
#include "shell/page_scripts.hpp"
#include "shell/window.hpp"

namespace kyd::shell {

namespace {

using nlohmann::json;

// One top-level GTK window and its web view; handlers use the label to tell windows apart.
struct Window {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
};

// Owns the windows through unique_ptr in creation order; the first one is the dialog parent and
// the automation view.
class GtkShell final : public WindowShell {
public:
    // Both are held by reference, so they must outlive the shell; runShell keeps them for the
    // whole run.
    GtkShell(const app::AppConfig& config, const Handlers& handlers) : config_(config), handlers_(handlers) {}

    int run();

    std::vector<std::string> windowLabels() const override {
        std::vector<std::string> labels;
        for (const auto& w : windows_) labels.push_back(w->label);
        return labels;
    }

    // Only the first window with the label is retitled; false when no window has it.
    bool setTitle(const std::string& label, const std::string& title) override {
        for (const auto& w : windows_) {
            if (w->label == label) {
                gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
                return true;
            }
        }
        return false;
    }

    void messageDialog(const std::string& title, const std::string& text) override {
        // The text goes in as the "%s" argument, so percent signs in it show up as written.
        GtkWidget* d = gtk_message_dialog_new(parent(), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                              text.c_str());
        // An empty title falls back to the product name.
        gtk_window_set_title(GTK_WINDOW(d), title.empty() ? config_.productName.c_str() : title.c_str());
        gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
        // gtk_dialog_run blocks in a nested main loop, so the calling command waits for the
        // answer.
        gtk_dialog_run(GTK_DIALOG(d));
        gtk_widget_destroy(d);
    }

    bool askDialog(const std::string& title, const std::string& text) override {
        GtkWidget* d = gtk_message_dialog_new(parent(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL,
                                              "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(d), title.empty() ? config_.productName.c_str() : title.c_str());
        gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
        int response = gtk_dialog_run(GTK_DIALOG(d));
        gtk_widget_destroy(d);
        // Cancel, Escape or closing the box all count as false.
        return response == GTK_RESPONSE_OK;
    }

    std::optional<std::string> openFileDialog(const std::string& title, const std::vector<FileFilter>& filters) override {
        return fileDialog(GTK_FILE_CHOOSER_ACTION_OPEN, title, "", filters);
    }

    std::optional<std::string> saveFileDialog(const std::string& title, const std::string& suggestedName,
                                              const std::vector<FileFilter>& filters) override {
        return fileDialog(GTK_FILE_CHOOSER_ACTION_SAVE, title, suggestedName, filters);
    }

private:
    // With no windows the dialogs have no parent.
    GtkWindow* parent() const { return windows_.empty() ? nullptr : GTK_WINDOW(windows_.front()->window); }

    std::optional<std::string> fileDialog(GtkFileChooserAction action, const std::string& title,
                                          const std::string& suggestedName, const std::vector<FileFilter>& filters) {
        GtkFileChooserNative* d = gtk_file_chooser_native_new(
            title.c_str(), parent(), action, action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open", "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            // Overwrite confirmation and the suggested name apply only to the save dialog.
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (!suggestedName.empty()) gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
        }
        for (const FileFilter& f : filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const std::string& ext : f.extensions) {
                // Case-insensitive match of the extension.
                std::string pattern = "*.";
                for (char c : ext) {
                    unsigned char u = static_cast<unsigned char>(c);
                    // Each letter becomes a two-case class, so "db" becomes "*.[dD][bB]"; digits
                    // and other characters are copied, so "sqlite3" ends in "3".
                    if (std::isalpha(u)) {
                        pattern += '[';
                        pattern += static_cast<char>(std::tolower(u));
                        pattern += static_cast<char>(std::toupper(u));
                        pattern += ']';
                    } else {
                        pattern += c;
                    }
                }
                gtk_file_filter_add_pattern(filter, pattern.c_str());
            }
            // The chooser takes the filter's floating reference, so there is no unref here.
            gtk_file_chooser_add_filter(chooser, filter);
        }
        std::optional<std::string> chosen;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
            // Only an accepted dialog gives a path; a choice with no local file name leaves the
            // result absent.
            if (char* name = gtk_file_chooser_get_filename(chooser)) {
                chosen = name;
                g_free(name);
            }
        }
        g_object_unref(d);
        return chosen;
    }

    void createWindow(const app::WindowSettings& settings);
    void removeWindow(Window* w);
    bool allowedPage(WebKitWebView* view) const;
    std::string handleMessage(WebKitWebView* view, const std::string& text);
    bridge::Reply shellOperation(const std::string& op, const json& args);

    static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
    static gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer data);
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data);
    static void onDestroy(GtkWidget*, gpointer data);
    static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer self);

    const app::AppConfig& config_;
    const Handlers& handlers_;
    WebKitWebContext* context_ = nullptr;
    bool automation_ = false;
    std::vector<std::unique_ptr<Window>> windows_;
    int exitStatus_ = 0;
};

// A message handler is tied to one view; the callback needs both.
struct MessageBinding {
    GtkShell* shell;
    WebKitWebView* view;
};

// Answers every request on the asset scheme from the embedded table; a host other than "app", an
// unparsable URI or corrupt data gives a not-found error.
void GtkShell::onSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    bool ourHost = parsed != nullptr && g_strcmp0(g_uri_get_host(parsed), "app") == 0;
    // The path is copied into a std::string before g_uri_unref frees the GUri that owns it.
    std::string path = parsed != nullptr ? g_uri_get_path(parsed) : "";
    if (parsed != nullptr) g_uri_unref(parsed);
    const AssetTable& table = embeddedAssets();
    const AssetEntry* entry = ourHost ? resolveAsset(table, percentDecode(path)) : nullptr;
    std::optional<std::string> content = entry != nullptr ? assetContent(table, *entry) : std::nullopt;
    if (!content) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The decompressed text moves to a heap string owned by the GBytes; the free function deletes
    // it when the last reference goes, so the data lives as long as WebKit reads the stream.
    auto* owned = new std::string(std::move(*content));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    // The type comes from the resolved entry, so a path that falls back to "/index.html" is served
    // as text/html.
    std::string mime = mimeTypeForPath(entry->path);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    // Also as a header, so that fetch() in the page sees the type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "Content-Length", std::to_string(g_bytes_get_size(bytes)).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Only this function's references are dropped; the request keeps what it still needs.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

bool GtkShell::allowedPage(WebKitWebView* view) const {
    // Only our own pages reach the host: the embedded origin, or the
    // development server in a development build.
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr) return false;
    std::string u(uri);
    // Matching against the origin plus "/" keeps an origin that only starts with the same text
    // from passing.
    if (u.starts_with(std::string(app::kAssetOrigin) + "/")) return true;
    // The development server counts only when config_.devServer is set.
    return config_.devServer && u.starts_with(app::kDevServerUrl);
}

bridge::Reply GtkShell::shellOperation(const std::string& op, const json& args) {
    // A missing or non-string member reads as an empty string.
    auto text = [&](const char* key) {
        auto it = args.find(key);
        return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // Non-object filters are skipped and non-string extensions dropped; a filter without a name
    // keeps an empty one.
    auto filtersOf = [&]() {
        std::vector<FileFilter> filters;
        auto it = args.find("filters");
        if (it == args.end() || !it->is_array()) return filters;
        for (const json& f : *it) {
            if (!f.is_object()) continue;
            FileFilter filter;
            if (auto n = f.find("name"); n != f.end() && n->is_string()) filter.name = n->get<std::string>();
            if (auto e = f.find("extensions"); e != f.end() && e->is_array()) {
                for (const json& x : *e) {
                    if (x.is_string()) filter.extensions.push_back(x.get<std::string>());
                }
            }
            filters.push_back(std::move(filter));
        }
        return filters;
    };
    auto pathOrNull = [](const std::optional<std::string>& p) {
        return p ? bridge::Reply::jsonString(*p) : bridge::Reply::null();
    };
    if (op == "dialog.message") {
        messageDialog(text("title"), text("message"));
        return bridge::Reply::null();
    }
    // The reply is the JSON text true or false, which the page script parses into a boolean.
    if (op == "dialog.ask") return bridge::Reply::value(askDialog(text("title"), text("message")) ? "true" : "false");
    if (op == "dialog.open") return pathOrNull(openFileDialog(text("title"), filtersOf()));
    // "defaultPath" is passed to the dialog as the suggested name, exactly as given.
    if (op == "dialog.save") return pathOrNull(saveFileDialog(text("title"), text("defaultPath"), filtersOf()));
    if (op == "opener.open") {
        std::string url = text("url");
        // The prefix test is case-sensitive and repeats the check of the page's opener script,
        // since a page can call "opener.open" directly.
        if (!(url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:") ||
              url.starts_with("tel:"))) {
            return bridge::Reply::error("only http, https, mailto and tel addresses can be opened");
        }
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            // GLib may fail without setting an error, so a fixed text stands in for that case.
            std::string message = error != nullptr ? error->message : "the address could not be opened";
            if (error != nullptr) g_error_free(error);
            return bridge::Reply::error(message);
        }
        return bridge::Reply::null();
    }
    if (op == "process.exit") {
        int code = 0;
        // A missing or non-integer code exits with 0.
        if (auto it = args.find("code"); it != args.end() && it->is_number_integer()) code = it->get<int>();
        std::exit(code);
    }
    if (op == "process.restart") {
        // A fresh copy of this executable, again without arguments.
        char* argv[] = {const_cast<char*>("kyd-desktop"), nullptr};
        // execv replaces the process image and returns only on failure; errno then gives the
        // reason.
        execv("/proc/self/exe", argv);
        return bridge::Reply::error(std::string("restart failed: ") + std::strerror(errno));
    }
    return bridge::Reply::error("shell operation " + op + " not found");
}

// Settles every message with a string: "1" and the JSON result, or "0" and the error text, which
// the page script tells apart by its first character.
std::string GtkShell::handleMessage(WebKitWebView* view, const std::string& text) {
    bridge::Reply reply;
    json message = json::parse(text, nullptr, false);
    // The page check comes first, so a page that is not allowed gets the refusal even when its
    // message is malformed.
    if (!allowedPage(view)) {
        reply = bridge::Reply::error("this page may not call the desktop host");
    } else if (!message.is_object() || !message.contains("name") || !message["name"].is_string()) {
        reply = bridge::Reply::error("malformed call to the desktop host");
    } else {
        std::string name = message["name"].get<std::string>();
        // Missing args become an empty object; commands get them as serialized JSON text.
        json args = message.contains("args") ? message["args"] : json::object();
        // Every call is settled: an unexpected failure becomes its text.
        try {
            // A missing kind goes to the command table; a kind that is not a string makes value()
            // throw inside the try, which turns into an error reply.
            if (message.value("kind", "") == "shell") {
                reply = shellOperation(name, args);
            } else {
                reply = handlers_.command(*this, name, args.dump());
            }
        } catch (const std::exception& e) {
            reply = bridge::Reply::error(e.what());
        }
    }
    return (reply.ok ? "1" : "0") + reply.text;
}

gboolean GtkShell::onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* binding = static_cast<MessageBinding*>(data);
    std::string text;
    // A value that is not a string leaves text empty, which fails to parse and gets the
    // malformed-call error.
    if (jsc_value_is_string(value)) {
        char* s = jsc_value_to_string(value);
        text = s;
        g_free(s);
    }
    std::string answer = binding->shell->handleMessage(binding->view, text);
    // The reply string is created in the same JavaScript context as the incoming message.
    JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    // TRUE tells WebKit the message was handled and a reply was given.
    return TRUE;
}

gboolean GtkShell::onDelete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    for (const auto& w : self->windows_) {
        if (w->window == widget && self->handlers_.windowEvent) {
            // Every window is told to windowEvent only as CloseRequested; nothing here can cancel
            // the close.
            self->handlers_.windowEvent(*self, w->label, WindowEvent::CloseRequested);
        }
    }
    // The window then goes on to be destroyed, which reaches onDestroy.
    return FALSE;  // the close goes ahead
}

void GtkShell::onDestroy(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    for (const auto& w : self->windows_) {
        if (w->window == widget) {
            self->removeWindow(w.get());
            // The loop must stop here because removeWindow erases from windows_ and invalidates
            // the iteration.
            break;
        }
    }
}

void GtkShell::removeWindow(Window* w) {
    // The label is copied first because erasing the pointer destroys the Window.
    std::string label = w->label;
    std::erase_if(windows_, [&](const std::unique_ptr<Window>& p) { return p.get() == w; });
    if (handlers_.windowEvent) handlers_.windowEvent(*this, label, WindowEvent::Destroyed);
    // Closing the last window ends gtk_main, so run returns.
    if (windows_.empty()) gtk_main_quit();
}

void GtkShell::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "kyd-desktop");
    webkit_application_info_set_version(info, 0, 1, 8);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // Each automation session gets the application details and, for new views, the first window's
    // view.
    g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), self);
}

WebKitWebView* GtkShell::onCreateWebView(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    // No view can be handed out before the first window exists.
    return self->windows_.empty() ? nullptr : self->windows_.front()->view;
}

void GtkShell::createWindow(const app::WindowSettings& settings) {
    auto w = std::make_unique<Window>();
    w->label = settings.label;
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(w->window, settings.label.c_str());
    gtk_window_set_title(GTK_WINDOW(w->window), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w->window), settings.width, settings.height);
    gtk_window_set_resizable(GTK_WINDOW(w->window), settings.resizable);
    gtk_window_set_decorated(GTK_WINDOW(w->window), settings.decorations);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The order matters: the opener and dialog scripts return early unless the bridge has already
    // defined __KYD_IPC__.
    for (const char* source : {scripts::kBridge, scripts::kOpener, scripts::kDialogs}) {
        WebKitUserScript* script =
            webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                   nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    // Every view shares context_, so the asset scheme and the website data manager apply to each
    // one.
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                           "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    // The view holds its own reference, so content stays alive for the connections below.
    g_object_unref(content);
    // One binding per view, deleted by the closure's destroy notify when the signal is
    // disconnected.
    auto* binding = new MessageBinding{this, w->view};
    g_signal_connect_data(content, "script-message-with-reply-received::kyd", G_CALLBACK(onMessage), binding,
                          [](gpointer p, GClosure*) { delete static_cast<MessageBinding*>(p); }, GConnectFlags(0));
    // Registering with reply lets the page's postMessage return a promise that resolves to the
    // string from onMessage.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "kyd", nullptr);

    WebKitSettings* settingsObj = webkit_web_view_get_settings(w->view);
    webkit_settings_set_javascript_can_access_clipboard(settingsObj, TRUE);

    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    g_signal_connect(w->window, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(w->window, "destroy", G_CALLBACK(onDestroy), this);
    // Every window loads the same start URL.
    webkit_web_view_load_uri(w->view, config_.startUrl.c_str());
    gtk_widget_show_all(w->window);
    // The window joins windows_ only after it is shown, so the signal handlers above find it only
    // from this point on.
    windows_.push_back(std::move(w));
}

int GtkShell::run() {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "error while running the %s application: the display cannot be opened\n",
                     config_.productName.c_str());
        // Without a display the process aborts and never reaches the main loop.
        std::abort();
    }
    g_set_prgname("kyd-desktop");
    g_set_application_name(config_.productName.c_str());

    // Web storage of the UI (local storage of the kyd://app origin) lives in
    // the user-data folder, beside the configuration files.
    setup::FolderResult data = setup::userDataDir();
    WebKitWebsiteDataManager* manager = nullptr;
    if (data.path) {
        std::string base = (*data.path / "webview").string();
        std::string cache = (*data.path / "webview" / "cache").string();
        manager = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                  cache.c_str(), nullptr);
    } else {
        // Without a user-data folder the web storage is ephemeral and nothing persists between
        // runs.
        manager = webkit_website_data_manager_new_ephemeral();
    }
    // The context takes its own reference to the manager, so this one can be dropped.
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    // The scheme is registered before any window loads, and is marked secure and CORS-enabled so
    // page requests to it work like those to a secure origin.
    webkit_web_context_register_uri_scheme(context_, app::kAssetScheme, onSchemeRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, app::kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app::kAssetScheme);

    const char* automation = std::getenv("KYD_DESKTOP_AUTOMATION");
    // Automation is on only when the variable is exactly "1".
    automation_ = automation != nullptr && std::strcmp(automation, "1") == 0;
    if (automation_) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started", G_CALLBACK(onAutomationStarted), this);
    }

    // Windows are created in configuration order; the setup handler runs once they all exist,
    // before the main loop.
    for (const app::WindowSettings& settings : config_.windows) createWindow(settings);
    if (handlers_.setup) handlers_.setup(*this);
    gtk_main();
    // Reached only after gtk_main returns, once the last window is destroyed.
    g_object_unref(context_);
    return exitStatus_;
}

}  // namespace

// Blocks until the main loop ends; the shell lives on the stack for the whole run.
int runShell(const app::AppConfig& config, const Handlers& handlers) {
    GtkShell shell(config, handlers);
    return shell.run();
}

}  // namespace kyd::shell
