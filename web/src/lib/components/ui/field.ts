// The look of the plain form fields, shared by every dialog and settings page.
export const fieldClass =
  'h-8 w-full min-w-0 rounded-md border bg-background px-2 text-sm disabled:opacity-50';
export const areaClass =
  'w-full min-w-0 resize-y rounded-md border bg-background px-2 py-1 text-sm disabled:opacity-50';
