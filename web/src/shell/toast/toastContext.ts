import { createContext, useContext } from 'react';

export type ToastType = 'success' | 'error' | 'warning' | 'info';

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface Toast {
  id: string;
  message: string;
  type: ToastType;
  duration: number;
  action?: ToastAction;
}

export interface ToastApi {
  showToast(message: string, type: ToastType, duration?: number, action?: ToastAction): void;
  removeToast(id: string): void;
  clearAllToasts(): void;
}

export const ToastContext = createContext<ToastApi | null>(null);

export function useToastContext(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error('useToast must be used within a ToastProvider');
  return api;
}

export function useToast() {
  const { showToast } = useToastContext();
  return {
    success: (message: string, duration?: number) => showToast(message, 'success', duration),
    error: (message: string, duration?: number, action?: ToastAction) =>
      showToast(message, 'error', duration, action),
    warning: (message: string, duration?: number, action?: ToastAction) =>
      showToast(message, 'warning', duration, action),
    info: (message: string, duration?: number) => showToast(message, 'info', duration),
  };
}
