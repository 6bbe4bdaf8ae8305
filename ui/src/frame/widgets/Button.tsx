import type { ButtonHTMLAttributes, ReactNode, Ref } from "react";

/** What the button does, in the theme's colours. */
export type ButtonVariant =
  | "primary"
  | "secondary"
  | "destructive"
  /** A lighter call to act: the primary colour on a faint ground. */
  | "soft"
  /** A lighter destructive one. */
  | "softDestructive"
  | "outline"
  | "ghost"
  /** Pressed: what a toggle shows while on (a frozen projection). */
  | "info";

/** `icon`: a square button that holds an icon alone (give it an `aria-label`). */
export type ButtonSize = "xs" | "sm" | "md" | "lg" | "icon";

const variants: Record<ButtonVariant, string> = {
  primary: "bg-primary text-primary-foreground hover:bg-primary/90",
  secondary: "bg-secondary text-secondary-foreground hover:bg-secondary/80",
  destructive: "bg-destructive text-destructive-foreground hover:bg-destructive/90",
  soft: "border border-primary/30 bg-primary/10 text-primary hover:bg-primary/20",
  softDestructive: "border border-destructive/30 bg-destructive/10 text-destructive hover:bg-destructive/20",
  outline: "border border-border bg-transparent text-foreground hover:bg-muted",
  ghost: "text-foreground hover:bg-muted",
  info: "bg-info text-info-foreground",
};

const sizes: Record<ButtonSize, string> = {
  xs: "gap-1.5 rounded-md px-3 py-1 text-[12px]",
  sm: "gap-2 rounded-lg px-3 py-1.5 text-sm",
  md: "gap-2 rounded-xl px-4 py-2.5 text-sm",
  lg: "gap-2 rounded-xl px-6 py-3 text-sm",
  icon: "size-10 shrink-0 rounded-xl",
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  /** Drawn before the text; hidden from assistive technology by the caller's icon. */
  icon?: ReactNode;
  ref?: Ref<HTMLButtonElement>;
}

/**
 * The page's button: one look per variant and size, so a call to act looks the same wherever it
 * stands. `className` adds the place's own layout (a width, a margin).
 */
export function Button({
  variant = "secondary",
  size = "md",
  icon,
  className = "",
  type = "button",
  children,
  ...rest
}: ButtonProps) {
  return (
    <button
      // A plain button unless the caller says otherwise: none of the page's buttons submits a form.
      type={type}
      className={`flex items-center justify-center font-semibold transition-colors disabled:cursor-not-allowed disabled:opacity-50 ${sizes[size]} ${variants[variant]} ${className}`}
      {...rest}
    >
      {icon}
      {children}
    </button>
  );
}
