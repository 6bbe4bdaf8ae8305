export interface FeedbackState {
  isOpen: boolean;
  isOnline: boolean;
  isSending: boolean;
  error: string | null;
  success: boolean;
  name: string;
  message: string;
  setName: (name: string) => void;
  setMessage: (message: string) => void;
  send: () => Promise<void>;
  open: () => void;
  close: () => void;
}

// Stand-in until the support form lands: the dialog never opens.
export function useFeedback(): FeedbackState {
  return {
    isOpen: false,
    isOnline: true,
    isSending: false,
    error: null,
    success: false,
    name: "",
    message: "",
    setName: () => {},
    setMessage: () => {},
    send: async () => {},
    open: () => {},
    close: () => {},
  };
}
