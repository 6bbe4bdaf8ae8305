import { Listbox, ListboxButton, ListboxOption, ListboxOptions } from "@headlessui/react";
import { Check, ChevronDown } from "lucide-react";

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectBoxProps {
  value: string;
  onChange: (value: string) => void;
  options: SelectOption[];
  placeholder?: string;
  className?: string;
  id?: string;
  "aria-label"?: string;
}

export function SelectBox({
  value,
  onChange,
  options,
  placeholder,
  className = "",
  id,
  "aria-label": ariaLabel,
}: SelectBoxProps) {
  const selected = options.find((o) => o.value === value);
  return (
    <Listbox
      value={value}
      onChange={(next: string | null | undefined) => {
        // The primitive may report no value at all; the select never passes that on.
        if (next === null || next === undefined || next === "") return;
        onChange(next);
      }}
    >
      <ListboxButton
        id={id}
        aria-label={ariaLabel}
        className={`flex w-full cursor-pointer items-center justify-between gap-2 rounded-xl border border-border bg-card p-3 text-left text-sm text-foreground hover:border-muted-foreground/40 data-[focus]:border-primary/50 data-[open]:border-primary/50 ${className}`}
      >
        <span className="truncate">{selected ? selected.label : placeholder}</span>
        <ChevronDown aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
      </ListboxButton>
      {/* Below the trigger when it fits, else above it, else shrunk to the room left. */}
      <ListboxOptions
        anchor={{ to: "bottom start", gap: 4, padding: 8 }}
        className="z-[9999] w-[var(--button-width)] [--anchor-max-height:15rem] overflow-y-auto overscroll-contain rounded-xl border border-border bg-popover p-1 text-popover-foreground shadow-2xl outline-none"
      >
        {options.map((option) => (
          <ListboxOption
            key={option.value}
            value={option.value}
            className="flex cursor-pointer items-center justify-between gap-2 rounded-lg px-3 py-2 text-sm data-[focus]:bg-primary/10 data-[focus]:text-foreground data-[selected]:font-semibold"
          >
            {({ selected: isSelected }) => (
              <>
                <span className="truncate">{option.label}</span>
                {isSelected && <Check aria-hidden="true" className="size-3.5 shrink-0 text-primary" />}
              </>
            )}
          </ListboxOption>
        ))}
      </ListboxOptions>
    </Listbox>
  );
}
