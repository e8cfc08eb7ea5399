import { ContextMenu as MenuPrimitive } from 'bits-ui';
import Content from './context-menu-content.svelte';
import Item from './context-menu-item.svelte';
import Separator from './context-menu-separator.svelte';
import SubContent from './context-menu-sub-content.svelte';
import SubTrigger from './context-menu-sub-trigger.svelte';

export const Root = MenuPrimitive.Root;
export const Trigger = MenuPrimitive.Trigger;
export const Sub = MenuPrimitive.Sub;
export { Content, Item, Separator, SubContent, SubTrigger };
