// A typed secret with its save and forget actions, as the server editor's
// NickServ and proxy-password blocks and the global proxy section hold it.
// The typed secret is emptied after every action, failed ones included, and
// after a refusal of the block's own rule.
import { errorText } from '$lib/bridge/shell_bridge';

// The IDENTIFY line to NickServ must fit one IRC line with the password; the
// native save keeps the same limit.
export const maxNickservPasswordBytes = 400;

/** Why a typed NickServ password cannot be saved, or the empty text. */
export function nickservPasswordRefusal(password: string): string {
  return new TextEncoder().encode(password).length > maxNickservPasswordBytes
    ? 'The NickServ password is too long.'
    : '';
}

export class SecretBlock {
  password = $state('');
  notice = $state('');
  error = $state('');
  confirming = $state(false);
  busy = $state(false);
  readonly #refusal: (password: string) => string;

  /** `refusal` tells why a typed secret cannot be saved, or gives ''. */
  constructor(refusal: (password: string) => string = () => '') {
    this.#refusal = refusal;
  }

  /** True when the typed secret breaks the block's rule: its sentence shows and nothing is sent. */
  refuses(): boolean {
    const sentence = this.#refusal(this.password);
    if (sentence === '') return false;
    this.notice = '';
    this.error = sentence;
    this.password = '';
    this.confirming = false;
    return true;
  }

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
