import { Dialog as DialogPrimitive } from 'bits-ui';
import Content from './dialog-content.svelte';

export const Root = DialogPrimitive.Root;
export const Title = DialogPrimitive.Title;
export const Description = DialogPrimitive.Description;
export const Close = DialogPrimitive.Close;
export { Content };
export { ModalLayer, landFocus, modalBackground } from './modal_layer';
export {
  Root as Dialog,
  Title as DialogTitle,
  Description as DialogDescription,
  Content as DialogContent,
};
