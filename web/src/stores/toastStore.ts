// Toast notices, oldest first; each is removed 5 seconds after it was added.
import { create } from "zustand";
import { quiet } from "./quiet";

export type ToastType = "success" | "error" | "info";

export interface Toast {
  id: string;
  type: ToastType;
  message: string;
}

export const TOAST_LIFETIME_MS = 5000;

export interface ToastState {
  toasts: Toast[];
  addToast: (type: ToastType, message: string) => string;
  removeToast: (id: string) => void;
}

export const useToastStore = create<ToastState>()(
  quiet((set, get) => ({
  toasts: [],
  addToast: (type, message) => {
    const id = `${Date.now()}-${Math.random().toString(36).slice(2, 7)}`;
    set((s) => ({ toasts: [...s.toasts, { id, type, message }] }));
    setTimeout(() => get().removeToast(id), TOAST_LIFETIME_MS);
    return id;
  },
  removeToast: (id) =>
    set((s) => (s.toasts.some((t) => t.id === id) ? { toasts: s.toasts.filter((t) => t.id !== id) } : s)),
  })),
);

const toast = {
  success: (message: string) => useToastStore.getState().addToast("success", message),
  error: (message: string) => useToastStore.getState().addToast("error", message),
  info: (message: string) => useToastStore.getState().addToast("info", message),
};

export function useToast() {
  return toast;
}
