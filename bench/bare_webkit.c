/* The anchor the program's own figures are compared with: a bare WebKitGTK window holding
 * `views` web views (default 1) that show an empty dark page and do nothing else.
 *   cantrela-bare-webkit [views]
 * Prints "pid <n>" once the views have loaded, then runs until it is ended.
 * A line "send <n>" on standard input makes the first view stamp t0 and post a message; the
 * program hands it to the last view, which puts "slide <n>" in a text node and, at the first
 * animation frame after that, posts back; then "painted <n> <ms> <t0>" is printed: the time from
 * t0, and t0 itself (both pages' clocks are the same epoch clock, in ms).
 *   cantrela-bare-webkit VIEWS soft
 * paints the views on the processor, as the program's views are.
 *   cantrela-bare-webkit VIEWS slide
 * paints on the processor too, and the last view draws a stanza as the projection does: two lines
 * of bold upper-case text 110 px high with the slide text's shadows, in a box 1150 px wide.
 *   cantrela-bare-webkit VIEWS tick
 * also changes a text in every view once a second: the least a view can spend on something that
 * changes each second. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

#define MAX_VIEWS 4

static int pending;
static int count;
static WebKitWebView* views[MAX_VIEWS];

// A page whose paragraph `t` shows what `show` puts in it (SHOWN: the JavaScript for slide n).
#define BARE_PAGE(STYLE, SHOWN)                                                                        \
  "<!doctype html><html><body style=\"background:#060810;color:#fff;margin:0\"><p id=\"t\"" STYLE      \
  ">-</p>"                                                                                             \
  "<script>const post = (m) => window.webkit.messageHandlers.bare.postMessage(JSON.stringify(m));"     \
  "window.send = (n) => post({ n, t0: performance.timeOrigin + performance.now() });"                  \
  "window.show = (n, t0) => { document.getElementById('t')." SHOWN                                     \
  ";"                                                                                                  \
  "  requestAnimationFrame(() => post({ n, t0, t1: performance.timeOrigin + performance.now() })); };" \
  "</script></body></html>"

static const char* kPage = BARE_PAGE("", "textContent = 'slide ' + n");

// The stanza as the projection page draws it, text and shadows alike.
static const char* kSlidePage = BARE_PAGE(
    " style=\"width:1150px;margin:40px 20px;font:700 110px sans-serif;line-height:1.375;letter-spacing:0.025em;"
    "text-transform:uppercase;text-shadow:2px 2px 8px rgba(0,0,0,0.9),0 0 20px rgba(0,0,0,0.5),0 25px 40px "
    "rgba(0,0,0,0.25)\"",
    "innerHTML = 'Estrofe ' + n + ' fim<br>Segunda linha'");

static int tick;
static int soft;
static int slide;

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (tick) {
    webkit_web_view_evaluate_javascript(view,
                                        "setInterval(() => { document.getElementById('t').textContent = new "
                                        "Date().toTimeString().slice(0, 8); }, 1000);",
                                        -1, NULL, NULL, NULL, NULL, NULL);
  }
  if (--pending == 0) printf("pid %d\n", (int)getpid());
}

static void on_message(WebKitUserContentManager* ucm, WebKitJavascriptResult* result, gpointer data) {
  (void)ucm;
  (void)data;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  long n = 0;
  double t0 = 0, t1 = 0;
  const char *pn = strstr(text, "\"n\":"), *p0 = strstr(text, "\"t0\":"), *p1 = strstr(text, "\"t1\":");
  if (pn) n = strtol(pn + 4, NULL, 10);
  if (p0) t0 = g_ascii_strtod(p0 + 5, NULL);
  if (p1) {
    t1 = g_ascii_strtod(p1 + 5, NULL);
    printf("painted %ld %.3f %.3f\n", n, t1 - t0, t0);
  } else {
    char script[128];
    char stamp[G_ASCII_DTOSTR_BUF_SIZE];
    snprintf(script, sizeof script, "show(%ld, %s)", n, g_ascii_dtostr(stamp, sizeof stamp, t0));
    webkit_web_view_evaluate_javascript(views[count - 1], script, -1, NULL, NULL, NULL, NULL, NULL);
  }
  g_free(text);
}

static gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer data) {
  (void)data;
  if (condition & (G_IO_HUP | G_IO_ERR)) return FALSE;
  char* line = NULL;
  if (g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) return FALSE;
  long n = 0;
  if (sscanf(line, "send %ld", &n) == 1) {
    char script[64];
    snprintf(script, sizeof script, "send(%ld)", n);
    webkit_web_view_evaluate_javascript(views[0], script, -1, NULL, NULL, NULL, NULL, NULL);
  }
  g_free(line);
  return TRUE;
}

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  count = argc > 1 ? atoi(argv[1]) : 1;
  if (count < 1) count = 1;
  if (count > MAX_VIEWS) count = MAX_VIEWS;
  tick = argc > 2 && strcmp(argv[2], "tick") == 0;
  slide = argc > 2 && strcmp(argv[2], "slide") == 0;
  soft = tick || slide || (argc > 2 && strcmp(argv[2], "soft") == 0);
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  pending = count;
  for (int i = 0; i < count; ++i) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 700);
    gtk_window_set_title(GTK_WINDOW(window), "bare-webkit");
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-received::bare", G_CALLBACK(on_message), NULL);
    webkit_user_content_manager_register_script_message_handler(ucm, "bare");
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, NULL));
    views[i] = WEBKIT_WEB_VIEW(view);
    if (soft) {
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(views[i]),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), slide && i == count - 1 ? kSlidePage : kPage, NULL);
    gtk_widget_show_all(window);
  }
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
  gtk_main();
  return 0;
}
