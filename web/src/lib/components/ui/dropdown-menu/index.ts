import { DropdownMenu as MenuPrimitive } from 'bits-ui';
import Content from './dropdown-menu-content.svelte';
import Item from './dropdown-menu-item.svelte';
import Separator from './dropdown-menu-separator.svelte';

export const Root = MenuPrimitive.Root;
export const Trigger = MenuPrimitive.Trigger;
export { Content, Item, Separator };
