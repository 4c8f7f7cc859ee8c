// The identity providers' code exchange under the request audit: each
// exchange is written before it runs and completed with its outcome. The
// code itself and what the provider answers are never stored.

import type { FakeProvider, Provider } from '../idp/fakeProvider.ts';
import type { Services } from '../services.ts';
import { ProviderFailure, type RequestAudit } from './requestAudit.ts';

export function auditedProvider(provider: FakeProvider, audit: RequestAudit, services: Services): FakeProvider {
  return {
    handle: (req, url, respond) => provider.handle(req, url, respond),
    exchange(name: Provider, code, redirectUri) {
      let host = 'identity-provider.stand-in';
      try {
        host = new URL(services.config.publicOrigin).host || host;
      } catch {
        // no public origin yet
      }
      try {
        return audit.run(
          { origin: 'API', purpose: 'AUTHENTICATION', provider: name.toUpperCase(), operation: 'code-exchange', method: 'POST', host, path: `/__idp/${name}/token`, target: name },
          () => {
            const identity = provider.exchange(name, code, redirectUri);
            if (!identity) throw new ProviderFailure('The provider did not accept the sign-in code.', 'FAILED', 400, 'SIGN_IN_CODE_REJECTED');
            return identity;
          },
        );
      } catch (error) {
        if (error instanceof ProviderFailure) return null;
        throw error;
      }
    },
  };
}
