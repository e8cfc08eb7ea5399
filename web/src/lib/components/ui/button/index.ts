export { default as Button, buttonVariants, type ButtonVariant, type ButtonSize } from './button.svelte';
