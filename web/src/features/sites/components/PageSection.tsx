import type { ReactNode } from "react";

export interface PageSectionProps {
  title: ReactNode;
  subtitle?: ReactNode;
  /** A control shown at the right of the heading. */
  right?: ReactNode;
  children?: ReactNode;
  className?: string;
}

/** A titled block of a storefront page. */
export function PageSection({ title, subtitle, right, children, className = "" }: PageSectionProps) {
  return (
    <section className={`flex flex-col gap-4 ${className}`}>
      <div className="flex flex-wrap items-end justify-between gap-3">
        <div className="min-w-0">
          <h2 className="text-lg font-semibold text-foreground">{title}</h2>
          {subtitle ? <p className="mt-0.5 text-sm text-default-500">{subtitle}</p> : null}
        </div>
        {right ? <div className="flex shrink-0 items-center gap-2">{right}</div> : null}
      </div>
      {children}
    </section>
  );
}
