import "./index.css";
import { reportBootFailure, toError } from "@/frame/bridge";
import { sendEarly } from "@/shell/early";
import { allCategories } from "@/library/types";
import { songPageArgs } from "@/library/songPages";

// The main window's first two answers (the settings and the first page of songs) are on their way
// while the interface below is still being read, which is most of the time before the list.
const hash = location.hash;
if (hash === "" || hash === "#" || hash === "#/") {
  sendEarly("init_database");
  sendEarly("search_songs", songPageArgs("", allCategories, 0));
}

import("@/app/appEntry").then(
  ({ appEntry }) => appEntry(),
  (value: unknown) => {
    const error = toError(value);
    console.error("Erro ao carregar a interface:", error);
    reportBootFailure(error);
  },
);
