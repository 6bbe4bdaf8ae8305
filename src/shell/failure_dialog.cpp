/*
 * Puts a start error in a modal GTK message box without a parent window, and blocks in a nested
 * main loop until it is answered.
 */
#include "shell/failure_dialog.hpp"

#include <gtk/gtk.h>

#include "shell/common/embedded.hpp"

namespace cantrela {

void show_start_failure(const std::string& text) {
  std::string body = lossy_utf8(text);
  // The text goes in as the argument of "%s", so a percent sign in it is shown as it stands.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Não foi possível iniciar o Cantrela.app");
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Fechar", GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace cantrela
