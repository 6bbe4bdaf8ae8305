import { useRef, type InputHTMLAttributes } from "react";
import { Search, X } from "lucide-react";
import { categoryFilters } from "./useSongsStore";

export interface SearchBoxProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> {
  value: string;
  onChange: (value: string) => void;
  label: string;
}

/** A search field with a clear button that hands the focus back to the field. */
export function SearchBox({ value, onChange, label, ...input }: SearchBoxProps) {
  const ref = useRef<HTMLInputElement>(null);
  return (
    <div className="relative">
      <Search
        aria-hidden="true"
        className="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 opacity-50"
      />
      <input
        ref={ref}
        type="text"
        aria-label={label}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        className="w-full rounded-lg border border-sidebar-accent bg-background/40 py-2 pl-9 pr-8 text-sm outline-none focus:border-primary"
        {...input}
      />
      {value !== "" && (
        <button
          type="button"
          aria-label="Limpar busca"
          onClick={() => {
            onChange("");
            ref.current?.focus();
          }}
          className="absolute right-2 top-1/2 -translate-y-1/2 rounded p-1 opacity-60 hover:opacity-100"
        >
          <X aria-hidden="true" className="size-3.5" />
        </button>
      )}
    </div>
  );
}

export interface CategoryChipsProps {
  value: string;
  onChange: (category: string) => void;
}

export function CategoryChips({ value, onChange }: CategoryChipsProps) {
  return (
    <div className="flex flex-wrap gap-1.5">
      {categoryFilters.map((category) => (
        <button
          key={category}
          type="button"
          aria-pressed={category === value}
          onClick={() => onChange(category)}
          className={
            "rounded-full px-2.5 py-1 text-[11px] font-semibold transition-colors " +
            (category === value
              ? "bg-primary text-primary-foreground"
              : "bg-sidebar-accent/60 opacity-70 hover:opacity-100")
          }
        >
          {category}
        </button>
      ))}
    </div>
  );
}
