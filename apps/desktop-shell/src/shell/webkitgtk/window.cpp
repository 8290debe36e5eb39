/*
 * Builds one GTK top-level window from the config (widget name, title, default size, resizability,
 * decorations), puts a WebKit view in it that shows the configured URL or a bare placeholder page,
 * and blocks in the GTK main loop until the window is destroyed.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/window.hpp"

namespace kyd::shell {

int runShell(const WindowConfig& config) {
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, config.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);

    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    if (!config.url.empty()) {
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), config.url.c_str());
    } else {
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>KYD</title>", nullptr);
    }
    // Quitting the main loop on destroy is what lets runShell return 0 once the window is closed.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

}  // namespace kyd::shell
