import type { FeedbackState } from "./useFeedback";

export type FeedbackDialogProps = Omit<FeedbackState, "open">;

// Stand-in until the support form lands.
export function FeedbackDialog(_props: FeedbackDialogProps) {
  return null;
}
