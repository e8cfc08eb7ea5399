// A typed secret with its save and forget actions, as the server editor's
// NickServ and proxy-password blocks and the global proxy section hold it.
// The typed secret is emptied after every action, failed ones included.
import { errorText } from '$lib/bridge/shell_bridge';

export class SecretBlock {
  password = $state('');
  notice = $state('');
  error = $state('');
  confirming = $state(false);
  busy = $state(false);

  /** Runs one action: the notice on success, the sentence on failure. */
  async run(action: () => Promise<string>): Promise<void> {
    this.busy = true;
    this.notice = '';
    this.error = '';
    try {
      this.notice = await action();
    } catch (e) {
      this.error = errorText(e);
    } finally {
      this.password = '';
      this.confirming = false;
      this.busy = false;
    }
  }

  reset(): void {
    this.password = '';
    this.notice = '';
    this.error = '';
    this.confirming = false;
  }
}
