/* The floor the program's own figures are compared with: a bare WebKitGTK window holding
 * `views` web views (default 1) that show an empty dark page and do nothing else.
 *   cantrela-bare-webkit [views]
 * Prints "pid <n>" once the views have loaded, then runs until it is ended. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static int pending;

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED && --pending == 0) printf("pid %d\n", (int)getpid());
}

int main(int argc, char **argv) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  int views = argc > 1 ? atoi(argv[1]) : 1;
  if (views < 1) views = 1;
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_new();
  pending = views;
  for (int i = 0; i < views; ++i) {
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 700);
    gtk_window_set_title(GTK_WINDOW(window), "bare-webkit");
    GtkWidget *view = webkit_web_view_new_with_context(context);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><html><body style=\"background:#060810\"></body></html>", NULL);
    gtk_widget_show_all(window);
  }
  gtk_main();
  return 0;
}
