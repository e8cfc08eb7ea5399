// Runs a reader the way a component's effect would, outside any component:
// after every change of what it reads, at the next flush.
export function watch(read: () => void): () => void {
  return $effect.root(() => {
    $effect(() => {
      read();
    });
  });
}
