import { Tooltip as TooltipPrimitive } from 'bits-ui';

export const Provider = TooltipPrimitive.Provider;
export const Root = TooltipPrimitive.Root;
export const Trigger = TooltipPrimitive.Trigger;
export { Provider as TooltipProvider };
