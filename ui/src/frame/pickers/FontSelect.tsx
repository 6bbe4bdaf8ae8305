import { useId, useRef, useState, type KeyboardEvent } from "react";
import {
  FloatingPortal,
  autoUpdate,
  flip,
  offset,
  size,
  useDismiss,
  useFloating,
  useInteractions,
} from "@floating-ui/react";
import { Check, ChevronDown, Search } from "lucide-react";
import type { SelectOption } from "../widgets/SelectBox";

export interface FontSelectProps {
  value: string;
  onChange: (value: string) => void;
  options: SelectOption[];
  /** Shown when no option matches `value`. */
  placeholder?: string;
  searchPlaceholder?: string;
  className?: string;
  id?: string;
}

/** Options whose label contains the search text, ignoring case; blanks count as typed. */
export function filterOptions(options: SelectOption[], query: string): SelectOption[] {
  const needle = query.toLowerCase();
  return options.filter((o) => o.label.toLowerCase().includes(needle));
}

/** A searchable single-choice list; the search starts empty at every opening. */
export function FontSelect({
  value,
  onChange,
  options,
  placeholder = "",
  searchPlaceholder = "Buscar...",
  className = "",
  id,
}: FontSelectProps) {
  const [open, setOpenState] = useState(false);
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const triggerRef = useRef<HTMLButtonElement | null>(null);
  const listId = useId();
  const optionId = (i: number) => `${listId}-${i}`;

  const selected = options.find((o) => o.value === value);
  const shown = filterOptions(options, query);

  const setOpen = (next: boolean) => {
    setQuery("");
    if (next)
      setHighlight(
        Math.max(
          0,
          options.findIndex((o) => o.value === value),
        ),
      );
    setOpenState(next);
  };

  const { refs, floatingStyles, context } = useFloating({
    open,
    onOpenChange: setOpen,
    placement: "bottom-start",
    whileElementsMounted: autoUpdate,
    // Below the trigger when it fits, else above it; the list shrinks to the room left.
    middleware: [
      offset(4),
      flip({ padding: 8 }),
      size({
        padding: 8,
        apply({ rects, elements, availableHeight }) {
          elements.floating.style.width = `${rects.reference.width}px`;
          elements.floating.style.maxHeight = `${Math.max(0, availableHeight)}px`;
        },
      }),
    ],
  });
  const { getReferenceProps, getFloatingProps } = useInteractions([useDismiss(context)]);

  const close = () => {
    setOpen(false);
    triggerRef.current?.focus();
  };
  const choose = (option: SelectOption | undefined) => {
    if (!option) return;
    onChange(option.value);
    close();
  };

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    switch (event.key) {
      case "ArrowDown":
        event.preventDefault();
        setHighlight((h) => Math.min(h + 1, shown.length - 1));
        break;
      case "ArrowUp":
        event.preventDefault();
        setHighlight((h) => Math.max(h - 1, 0));
        break;
      case "Home":
        event.preventDefault();
        setHighlight(0);
        break;
      case "End":
        event.preventDefault();
        setHighlight(shown.length - 1);
        break;
      case "Enter":
        event.preventDefault();
        choose(shown[highlight]);
        break;
      case "Escape":
        // Closes the list only, nothing behind it.
        event.preventDefault();
        event.stopPropagation();
        event.nativeEvent.stopImmediatePropagation();
        close();
        break;
      case "Tab":
        setOpen(false);
        break;
    }
  };

  return (
    <>
      <button
        type="button"
        id={id}
        ref={(el) => {
          triggerRef.current = el;
          refs.setReference(el);
        }}
        aria-haspopup="listbox"
        aria-expanded={open}
        data-open={open ? "" : undefined}
        {...getReferenceProps({
          onClick: () => setOpen(!open),
          onKeyDown: (e: KeyboardEvent) => {
            if (!open && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
              e.preventDefault();
              setOpen(true);
            }
          },
        })}
        className={`flex w-full cursor-pointer items-center justify-between gap-2 rounded-xl border border-border bg-card p-3 text-left text-sm text-foreground hover:border-muted-foreground/40 focus-visible:border-primary/50 data-[open]:border-primary/50 ${className}`}
      >
        {selected ? (
          <span className="truncate">{selected.label}</span>
        ) : (
          <span className="truncate text-muted-foreground">{placeholder}</span>
        )}
        <ChevronDown aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
      </button>
      {open && (
        <FloatingPortal>
          <div
            ref={refs.setFloating}
            style={floatingStyles}
            {...getFloatingProps()}
            className="z-[9999] flex flex-col overflow-hidden rounded-xl border border-border bg-popover text-popover-foreground shadow-2xl outline-none"
          >
            <div className="flex shrink-0 items-center gap-2 border-b border-border px-3 py-2">
              <Search aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
              <input
                autoFocus
                type="text"
                role="combobox"
                aria-expanded="true"
                aria-controls={listId}
                aria-autocomplete="list"
                aria-activedescendant={shown.length > 0 ? optionId(highlight) : undefined}
                placeholder={searchPlaceholder}
                value={query}
                onChange={(e) => {
                  setQuery(e.target.value);
                  setHighlight(0);
                }}
                onKeyDown={onSearchKey}
                className="w-full border-0 bg-transparent text-sm text-foreground outline-none placeholder:text-muted-foreground"
              />
            </div>
            <div
              id={listId}
              role="listbox"
              aria-labelledby={id}
              className="max-h-[13rem] min-h-0 overflow-y-auto overscroll-contain p-1"
            >
              {shown.length === 0 ? (
                <p aria-live="polite" className="px-3 py-2 text-center text-sm text-muted-foreground">
                  Nenhum resultado
                </p>
              ) : (
                shown.map((option, i) => {
                  const isSelected = option.value === value;
                  return (
                    <div
                      key={option.value}
                      id={optionId(i)}
                      role="option"
                      aria-selected={isSelected}
                      data-focus={i === highlight ? "" : undefined}
                      onMouseEnter={() => setHighlight(i)}
                      // Keeps the focus in the search field.
                      onMouseDown={(e) => e.preventDefault()}
                      onClick={() => choose(option)}
                      className={`flex cursor-pointer items-center justify-between gap-2 rounded-lg px-3 py-2 text-sm data-[focus]:bg-primary/10 data-[focus]:text-foreground ${isSelected ? "font-semibold" : ""}`}
                    >
                      <span className="truncate">{option.label}</span>
                      {isSelected && <Check aria-hidden="true" className="size-3.5 shrink-0 text-primary" />}
                    </div>
                  );
                })
              )}
            </div>
          </div>
        </FloatingPortal>
      )}
    </>
  );
}
