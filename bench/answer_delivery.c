/* How a large answer reaches the page: the cost of one delivery, in wall time
 * and in processor time of the program's UI process and of its web process.
 *
 *   bench-answer-delivery ANSWER.json [COUNT]
 *
 * Loads a page whose answer function keeps what it is given, then hands it
 * ANSWER.json COUNT times (default 20) in each form, one after another:
 *   literal  f(<the JSON as a script literal>)          (the script parses it as code)
 *   parse    f(JSON.parse("<the JSON as a string>"))    (the JSON parser reads it)
 * Each delivery waits for the previous one to finish. Prints one line a form. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <webkit/webkit.h>

static const char *const kPage =
    "<!doctype html><html><body><script>"
    "window._7=function(v){window.kept=v;window.count=(window.count||0)+1;};"
    "</script></body></html>";

typedef struct {
  GString *answer;
  int count;
  int done;
  int form;  /* 0 literal, 1 parse */
  char *scripts[2];
  gint64 started_us;
  double ui_ms, web_ms;
  WebKitWebView *view;
  GtkWindow *window;
} Bench;

/* Processor time of one process, ms. */
static double process_cpu_ms(pid_t pid) {
  char path[64], buf[2048];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE *f = fopen(path, "r");
  if (!f) return 0;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  char *p = strrchr(buf, ')');
  if (!p) return 0;
  unsigned long utime = 0, stime = 0;
  /* after ") ": state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime */
  if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return 0;
  return (utime + stime) * 1000.0 / sysconf(_SC_CLK_TCK);
}

/* Processor time of every WebKitWebProcess on the machine that descends from us, ms. */
static double web_cpu_ms(void) {
  double total = 0;
  GDir *dir = g_dir_open("/proc", 0, NULL);
  if (!dir) return 0;
  const char *name;
  while ((name = g_dir_read_name(dir))) {
    if (name[0] < '1' || name[0] > '9') continue;
    char path[64], comm[64] = "";
    snprintf(path, sizeof path, "/proc/%s/comm", name);
    FILE *f = fopen(path, "r");
    if (!f) continue;
    if (fgets(comm, sizeof comm, f) && strncmp(comm, "WebKitWebProces", 15) == 0) {
      /* Ours: walk the parents up to this process. */
      pid_t pid = (pid_t)atoi(name);
      for (int depth = 0; depth < 8 && pid > 1; ++depth) {
        char spath[64], sbuf[512];
        snprintf(spath, sizeof spath, "/proc/%d/stat", (int)pid);
        FILE *s = fopen(spath, "r");
        if (!s) break;
        size_t n = fread(sbuf, 1, sizeof sbuf - 1, s);
        fclose(s);
        sbuf[n] = 0;
        char *p = strrchr(sbuf, ')');
        int ppid = 0;
        if (!p || sscanf(p + 2, "%*c %d", &ppid) != 1) break;
        if (ppid == getpid()) {
          total += process_cpu_ms((pid_t)atoi(name));
          break;
        }
        pid = ppid;
      }
    }
    fclose(f);
  }
  g_dir_close(dir);
  return total;
}

static void deliver(Bench *b);

static void delivered(GObject *source, GAsyncResult *result, gpointer data) {
  Bench *b = data;
  GError *error = NULL;
  JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) {
    fprintf(stderr, "delivery failed: %s\n", error->message);
    exit(1);
  }
  g_clear_object(&value);
  if (++b->done < b->count) {
    deliver(b);
    return;
  }
  const double wall_ms = (g_get_monotonic_time() - b->started_us) / 1000.0;
  const double ui_ms = process_cpu_ms(getpid()) - b->ui_ms;
  const double web_ms = web_cpu_ms() - b->web_ms;
  printf("%-8s %9.1f KB  %4d answers  %8.2f ms wall  %8.2f ms UI  %8.2f ms web  per answer\n",
         b->form == 0 ? "literal" : "parse", b->answer->len / 1024.0, b->count, wall_ms / b->count,
         ui_ms / b->count, web_ms / b->count);
  fflush(stdout);
  if (++b->form < 2) {
    b->done = 0;
    b->started_us = g_get_monotonic_time();
    b->ui_ms = process_cpu_ms(getpid());
    b->web_ms = web_cpu_ms();
    deliver(b);
    return;
  }
  gtk_window_destroy(b->window);
}

static void deliver(Bench *b) {
  webkit_web_view_evaluate_javascript(b->view, b->scripts[b->form], -1, NULL, NULL, NULL, delivered, b);
}

/* The JSON as the text of a script string: only quotes and backslashes need
 * escaping (the writer leaves no raw control characters). */
static char *as_string_literal(const GString *json) {
  GString *out = g_string_sized_new(json->len + json->len / 8 + 2);
  g_string_append_c(out, '"');
  for (gsize i = 0; i < json->len; ++i) {
    const char c = json->str[i];
    if (c == '"' || c == '\\') g_string_append_c(out, '\\');
    g_string_append_c(out, c);
  }
  g_string_append_c(out, '"');
  return g_string_free(out, FALSE);
}

static void loaded(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  Bench *b = data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, loaded, data);
  b->started_us = g_get_monotonic_time();
  b->ui_ms = process_cpu_ms(getpid());
  b->web_ms = web_cpu_ms();
  deliver(b);
}

static void activate(GtkApplication *app, gpointer data) {
  Bench *b = data;
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Answer delivery");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  GtkWidget *view = webkit_web_view_new();
  b->view = WEBKIT_WEB_VIEW(view);
  b->window = GTK_WINDOW(window);
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), b);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "https://bench.localhost/");
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s ANSWER.json [COUNT]\n", argv[0]);
    return 2;
  }
  gchar *text = NULL;
  gsize length = 0;
  if (!g_file_get_contents(argv[1], &text, &length, NULL)) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) text[--length] = 0;
  Bench b = {0};
  b.answer = g_string_new_len(text, (gssize)length);
  g_free(text);
  b.count = argc > 2 ? atoi(argv[2]) : 20;
  if (b.count < 1) b.count = 1;
  b.scripts[0] = g_strdup_printf("(function(){var f=window[\"_7\"];if(typeof f===\"function\"){f(%s);}})();",
                                 b.answer->str);
  char *literal = as_string_literal(b.answer);
  b.scripts[1] = g_strdup_printf(
      "(function(){var f=window[\"_7\"];if(typeof f===\"function\"){f(JSON.parse(%s));}})();", literal);
  g_free(literal);
  GtkApplication *app = gtk_application_new("com.tessavik.orbel.bench.delivery", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), &b);
  const int status = g_application_run(G_APPLICATION(app), 1, argv);
  g_object_unref(app);
  return status;
}
