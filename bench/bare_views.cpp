// The floor for the program's memory: two bare GTK windows, each with one WebKitGTK view on a
// shared web context, showing a small page; the second undecorated and full screen on the last
// monitor, as the projection stands. Runs until killed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

const char* kPage =
    "<!doctype html><html lang=\"pt-BR\"><meta charset=\"utf-8\"><body style=\"background:#000;color:#fff\">"
    "<h1>Cantrela</h1><p>Santo, santo, santo</p></body></html>";

GtkWidget* window_with_view(WebKitWebContext* context, const char* title) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 700);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  GtkWidget* main_window = window_with_view(context, "bare main");
  GtkWidget* second = window_with_view(context, "bare projection");
  gtk_window_set_decorated(GTK_WINDOW(second), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(second), TRUE);
  g_signal_connect(main_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(main_window);
  gtk_widget_show_all(second);
  GdkDisplay* display = gdk_display_get_default();
  int monitors = gdk_display_get_n_monitors(display);
  gtk_window_fullscreen_on_monitor(GTK_WINDOW(second), gdk_display_get_default_screen(display), monitors - 1);
  gtk_main();
  return 0;
}
