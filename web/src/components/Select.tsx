import * as RadixSelect from '@radix-ui/react-select';
import { Check, ChevronDown, ChevronUp } from 'lucide-react';
import type { ComponentPropsWithoutRef, ReactNode } from 'react';

export const Select = RadixSelect.Root;
export const SelectValue = RadixSelect.Value;

const TRIGGER_HEIGHT = { default: 'h-9', sm: 'h-8', xs: 'h-7' } as const;

export interface SelectTriggerProps extends ComponentPropsWithoutRef<typeof RadixSelect.Trigger> {
  size?: keyof typeof TRIGGER_HEIGHT;
}

export function SelectTrigger({ size = 'default', className = '', children, ...props }: SelectTriggerProps) {
  return (
    <RadixSelect.Trigger
      {...props}
      className={`flex w-full items-center justify-between gap-2 rounded-lg border border-[var(--theme-border)] bg-[var(--theme-card)] px-3 text-sm text-[var(--theme-text)] outline-none focus-visible:ring-2 focus-visible:ring-[var(--focus-ring)] disabled:opacity-50 ${TRIGGER_HEIGHT[size]} ${className}`}
    >
      {children}
      <RadixSelect.Icon asChild>
        <ChevronDown className="size-4 opacity-60" aria-hidden="true" />
      </RadixSelect.Icon>
    </RadixSelect.Trigger>
  );
}

export function SelectContent({ className = '', children, ...props }: ComponentPropsWithoutRef<typeof RadixSelect.Content>) {
  return (
    <RadixSelect.Portal>
      <RadixSelect.Content
        position="popper"
        sideOffset={4}
        {...props}
        className={`z-[1100] max-h-72 min-w-[var(--radix-select-trigger-width)] overflow-hidden rounded-lg border border-[var(--theme-border)] bg-[var(--theme-background)] text-[var(--theme-text)] shadow-lg ${className}`}
      >
        <RadixSelect.ScrollUpButton className="flex h-6 items-center justify-center">
          <ChevronUp className="size-4" aria-hidden="true" />
        </RadixSelect.ScrollUpButton>
        <RadixSelect.Viewport className="p-1">{children}</RadixSelect.Viewport>
        <RadixSelect.ScrollDownButton className="flex h-6 items-center justify-center">
          <ChevronDown className="size-4" aria-hidden="true" />
        </RadixSelect.ScrollDownButton>
      </RadixSelect.Content>
    </RadixSelect.Portal>
  );
}

export interface SelectItemProps extends ComponentPropsWithoutRef<typeof RadixSelect.Item> {
  description?: ReactNode;
}

export function SelectItem({ description, className = '', children, ...props }: SelectItemProps) {
  return (
    <RadixSelect.Item
      {...props}
      className={`relative flex cursor-default select-none items-start gap-2 rounded-md py-1.5 pe-8 ps-2 text-sm outline-none data-[disabled]:opacity-50 data-[highlighted]:bg-[var(--theme-bg-hover)] ${className}`}
    >
      <div className="flex min-w-0 flex-col">
        <RadixSelect.ItemText>{children}</RadixSelect.ItemText>
        {description && <span className="text-xs text-[var(--theme-text-secondary)]">{description}</span>}
      </div>
      <RadixSelect.ItemIndicator className="absolute end-2 top-2">
        <Check className="size-4" aria-hidden="true" />
      </RadixSelect.ItemIndicator>
    </RadixSelect.Item>
  );
}
